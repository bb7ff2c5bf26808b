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
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "emulator/ending_signals.h"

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

// Whether an opened folder is the user's own and the very entry the path names, not a link.
bool own_folder(int folder, const std::string& path) {
  struct stat named, opened;
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(folder, &opened) == 0 &&
         S_ISDIR(named.st_mode) && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
         opened.st_uid == ::getuid();
}

// The machine folder as the host resolves it, so that every name of it gives the same hash; as
// written (made absolute) when it cannot be resolved.
std::string real_machine_folder(const std::string& machine_folder) {
  if (char* resolved = ::realpath(machine_folder.c_str(), nullptr)) {
    std::string path = resolved;
    std::free(resolved);
    return path;
  }
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(machine_folder, failed);
  return failed ? machine_folder : absolute.lexically_normal().string();
}

}  // namespace

std::string machine_scratch_prefix(const std::string& machine_folder) {
  // FNV-1a: stable across builds and hosts, unlike std::hash. 48 bits keep the name short.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : real_machine_folder(machine_folder)) {
    hash = (hash ^ byte) * 1099511628211ull;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string prefix(kScratchPrefix);
  for (int shift = 44; shift >= 0; shift -= 4) prefix += kDigits[(hash >> shift) & 0xf];
  return prefix + "-";
}

ScratchFolder ScratchFolder::make(const std::string& machine_folder) {
  std::string pattern =
      temporary_folder() + "/" + machine_scratch_prefix(machine_folder) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return ScratchFolder(std::string(), OwnedFd());
  remove_on_ending_signal(pattern);
  OwnedFd lock = locked_folder(pattern);
  return ScratchFolder(pattern, std::move(lock));
}

std::vector<std::string> abandoned_scratch_folders(const std::string& machine_folder) {
  std::vector<std::string> found;
  std::string base = temporary_folder();
  std::string prefix = machine_scratch_prefix(machine_folder);
  DIR* listing = ::opendir(base.c_str());
  if (!listing) return found;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    std::string path = base + "/" + std::string(name);
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
      continue;
    }
    // A folder just made is locked by its maker a moment later: only older ones are judged.
    if (info.st_mtime + 60 > ::time(nullptr)) continue;
    OwnedFd free_folder = locked_folder(path);
    if (free_folder.valid() && own_folder(free_folder.get(), path)) found.push_back(path);
  }
  ::closedir(listing);
  std::sort(found.begin(), found.end());
  return found;
}

bool remove_abandoned_scratch_folder(const std::string& path) {
  // One a living run holds is left; held locked while it goes.
  OwnedFd held = locked_folder(path);
  if (!held.valid() || !own_folder(held.get(), path)) return false;
  std::error_code failed;
  std::filesystem::remove_all(path, failed);
  return !failed;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  // Forgotten only once gone: a signal meanwhile finishes the removal.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  forget_on_ending_signal(path_);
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
