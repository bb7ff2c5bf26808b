// Host file services of the emulator bridge: the scratch folder, whole files.
#include "emulator/scratch_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kel::emulator {

namespace {

std::string temporary_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// The folder opened and locked, or an invalid handle when another holds it.
OwnedFd locked_folder(const std::string& path) {
  OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (folder.valid() && ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return OwnedFd();
  return folder;
}

}  // namespace

ScratchFolder ScratchFolder::make(std::string_view prefix) {
  std::string pattern = temporary_folder() + "/" + std::string(prefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return ScratchFolder(std::string(), OwnedFd());
  OwnedFd lock = locked_folder(pattern);
  return ScratchFolder(pattern, std::move(lock));
}

std::vector<std::string> abandoned_scratch_folders() {
  std::vector<std::string> found;
  std::string base = temporary_folder();
  DIR* listing = ::opendir(base.c_str());
  if (!listing) return found;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(kScratchPrefix)) continue;
    std::string path = base + "/" + std::string(name);
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
      continue;
    }
    // A folder just made is locked by its maker a moment later: only older ones are judged.
    if (info.st_mtime + 60 > ::time(nullptr)) continue;
    if (locked_folder(path).valid()) found.push_back(path);
  }
  ::closedir(listing);
  std::sort(found.begin(), found.end());
  return found;
}

bool remove_abandoned_scratch_folder(const std::string& path) {
  OwnedFd held = locked_folder(path);
  if (!held.valid()) return false;
  std::error_code failed;
  std::filesystem::remove_all(path, failed);
  return !failed;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

bool write_host_file(const std::string& path, std::string_view bytes) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid() || !write_all(fd.get(), bytes)) return false;
  return fd.close();
}

std::optional<std::string> read_host_file(const std::string& path, std::size_t limit) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buffer[8192];
  while (text.size() < limit) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

bool copy_rest(int from, int to) {
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
  }
}

}  // namespace kel::emulator
