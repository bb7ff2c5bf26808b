// Finding the machine's own files on the host and moving what is not a plain file out of their
// way.
#include "platform/machine_file_places.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/host_error.h"
#include "platform/machine_files.h"

namespace kel {

namespace {

std::vector<std::string> list(const std::string& folder) {
  std::vector<std::string> entries;
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return entries;
  while (dirent* entry = ::readdir(listing)) entries.emplace_back(entry->d_name);
  ::closedir(listing);
  return entries;
}

// Renames without ever replacing what is at the new name; where the file system cannot promise
// that, the name is looked at just before.
int rename_to_free_name(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::optional<std::string> FolderEntries::entry_in(const std::string& folder,
                                                   const std::string& name) {
  auto listed = listings_.find(folder);
  if (listed == listings_.end()) listed = listings_.emplace(folder, list(folder)).first;
  for (const std::string& entry : listed->second) {
    if (::strcasecmp(entry.c_str(), name.c_str()) == 0) return entry;
  }
  return std::nullopt;
}

std::vector<MachineFilePlace> machine_file_places(const MachineState& state,
                                                  FolderEntries& folders) {
  std::vector<MachineFilePlace> places;
  std::string letters;
  for (const auto& [letter, drive] : state.drives) letters += letter;
  for (const std::string& dos_path : machine_file_paths(letters)) {
    MachineFilePlace place;
    place.folder = state.drives.at(dos_path[0]).host_root;
    std::size_t last = dos_path.rfind('\\');
    if (last > 2) {
      std::optional<std::string> home =
          folders.entry_in(place.folder, dos_path.substr(3, last - 3));
      if (!home) continue;
      place.folder += "/" + *home;
    }
    place.dos_path = dos_path;
    place.name = dos_path.substr(last + 1);
    place.entry = folders.entry_in(place.folder, place.name);
    places.push_back(std::move(place));
  }
  return places;
}

HostEntryKind host_entry_kind(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return HostEntryKind::none;
  switch (info.st_mode & S_IFMT) {
    case S_IFREG:
      return HostEntryKind::file;
    case S_IFDIR:
      return HostEntryKind::folder;
    case S_IFLNK:
      return HostEntryKind::link;
    case S_IFIFO:
      return HostEntryKind::fifo;
    case S_IFSOCK:
      return HostEntryKind::socket;
    default:
      return HostEntryKind::device;
  }
}

const char* entry_kind_words(HostEntryKind kind) {
  switch (kind) {
    case HostEntryKind::none:
      return "nothing";
    case HostEntryKind::file:
      return "a file";
    case HostEntryKind::folder:
      return "a folder";
    case HostEntryKind::link:
      return "a link";
    case HostEntryKind::fifo:
      return "a FIFO";
    case HostEntryKind::socket:
      return "a socket";
    case HostEntryKind::device:
      break;
  }
  return "a device";
}

Result<std::string> move_aside(const std::string& folder, const std::string& entry) {
  std::string from = folder + "/" + entry;
  // Enough tries for any number of earlier ones left beside it.
  for (int number = 1; number <= 1000; ++number) {
    std::string aside = entry + ".KEL-SAVED-" + std::to_string(number);
    int failed = rename_to_free_name(from, folder + "/" + aside);
    if (failed == 0) return aside;
    if (failed != EEXIST && failed != ENOTEMPTY)
      return host_refusal("cannot move aside ", from, failed);
  }
  return host_refusal("cannot move aside ", from, EEXIST);
}

std::string dos_path_beside(const std::string& dos_path, const std::string& name) {
  return dos_path.substr(0, dos_path.rfind('\\') + 1) + name;
}

}  // namespace kel
