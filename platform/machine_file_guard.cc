// Noting the machine's own files before a DOS program runs and putting them back afterwards.
#include "platform/machine_file_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/owned_fd.h"
#include "emulator/scratch_files.h"
#include "platform/machine_files.h"

namespace kel {

namespace {

// The files of \KEL are small; one that has grown past this is named, not kept.
constexpr std::size_t kMostKept = 4 << 20;

// The entries of the host folders looked at, each folder read once however many of the
// machine's files it holds (the root of a drive may hold thousands of entries).
class FolderEntries {
 public:
  // The entry of the folder that a DOS name stands for, found without case.
  std::optional<std::string> entry_in(const std::string& folder, const std::string& name) {
    auto listed = listings_.find(folder);
    if (listed == listings_.end()) listed = listings_.emplace(folder, list(folder)).first;
    for (const std::string& entry : listed->second) {
      if (::strcasecmp(entry.c_str(), name.c_str()) == 0) return entry;
    }
    return std::nullopt;
  }

 private:
  static std::vector<std::string> list(const std::string& folder) {
    std::vector<std::string> entries;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return entries;
    while (dirent* entry = ::readdir(listing)) entries.emplace_back(entry->d_name);
    ::closedir(listing);
    return entries;
  }

  std::map<std::string, std::vector<std::string>> listings_;
};

std::optional<std::string> read_whole(const std::string& path, bool& too_large) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > kMostKept) {
      too_large = true;
      return std::nullopt;
    }
  }
  return bytes;
}

// Writes the file whole beside its place and renames it there, so it is never seen half put back.
bool write_back(const std::string& path, const std::string& bytes, unsigned mode) {
  std::string temporary = path + ".kel-restore";
  OwnedFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                    mode & 07777));
  bool written = fd.valid() && emulator::write_all(fd.get(), bytes);
  if (fd.valid()) ::fchmod(fd.get(), mode & 0777);
  if (fd.valid() && !fd.close()) written = false;
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

MachineFileGuard MachineFileGuard::note(const MachineState& state) {
  MachineFileGuard guard;
  FolderEntries folders;
  std::string letters;
  for (const auto& [letter, drive] : state.drives) letters += letter;
  for (const std::string& dos_path : machine_file_paths(letters)) {
    const Drive& drive = state.drives.at(dos_path[0]);
    std::string folder = drive.host_root;
    std::size_t last = dos_path.rfind('\\');
    if (last > 2) {
      std::optional<std::string> home = folders.entry_in(folder, dos_path.substr(3, last - 3));
      if (!home) continue;
      folder += "/" + *home;
    }
    Kept kept;
    kept.dos_path = dos_path;
    kept.folder = folder;
    kept.name = dos_path.substr(last + 1);
    if (std::optional<std::string> entry = folders.entry_in(folder, kept.name)) {
      std::string path = folder + "/" + *entry;
      struct stat info;
      if (::lstat(path.c_str(), &info) == 0) kept.mode = info.st_mode;
      kept.bytes = read_whole(path, kept.too_large);
      if (!kept.bytes && !kept.too_large) kept.bytes = std::string();
    }
    guard.kept_.push_back(std::move(kept));
  }
  return guard;
}

std::vector<std::string> MachineFileGuard::put_back() const {
  std::vector<std::string> lines;
  FolderEntries folders;
  for (const Kept& kept : kept_) {
    std::optional<std::string> entry = folders.entry_in(kept.folder, kept.name);
    bool was_there = kept.bytes.has_value() || kept.too_large;
    if (!entry && !was_there) continue;
    std::string path = kept.folder + "/" + (entry ? *entry : kept.name);
    bool too_large = false;
    std::optional<std::string> now = entry ? read_whole(path, too_large) : std::nullopt;
    if (kept.too_large) {
      if (!entry) lines.push_back(kept.dos_path + ", a file of the machine's own, was removed");
      continue;
    }
    if (entry && !was_there) {
      bool removed = ::unlink(path.c_str()) == 0;
      lines.push_back(kept.dos_path + ", a file of the machine's own, was made by the program" +
                      (removed ? ": removed again" : ": it could not be removed"));
    } else if (!entry || !now || *now != *kept.bytes) {
      bool restored = write_back(path, *kept.bytes, kept.mode);
      lines.push_back(kept.dos_path + ", a file of the machine's own, was " +
                      (entry ? "changed" : "removed") + " by the program" +
                      (restored ? ": put back as it was" : ": it could not be put back"));
    }
  }
  return lines;
}

}  // namespace kel
