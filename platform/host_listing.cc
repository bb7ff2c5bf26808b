// The host machine's directory calls: folders made and removed, listed (their entries' details
// asked relative to the open folder, on a few threads for a large one) and opened as handles.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/owned_fd.h"
#include "base/side_by_side.h"
#include "platform/directory_names.h"
#include "platform/dos_path.h"
#include "platform/host_directory.h"
#include "platform/host_error.h"
#include "platform/host_files.h"
#include "platform/host_platform.h"

namespace kel {

namespace {

// A listing of more names than so many asks for their details on more threads, up to so many.
constexpr std::size_t kNamesPerThread = 512;
constexpr std::size_t kListingThreads = 4;

// Whether a pattern without wildcards matches exactly the names equal to it ignoring case. A
// pattern ends its name part at its last dot, so one without a dot, or with nothing after it,
// also matches the same name with a dot after it, or without.
bool plain_name_matches_spellings(std::string_view pattern) {
  std::size_t dot = pattern.rfind('.');
  return dot != std::string_view::npos && dot + 1 < pattern.size();
}

// Closes a folder listing as its owner goes.
struct FolderListingCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A name read from a folder listing, with the type the listing gave.
struct ListedName {
  std::string name;
  unsigned char type;
};

// The entries of the folder under the names given, each as a link leads; a dangling link is none.
std::vector<DirEntry> entries_named(int folder, const std::vector<std::string>& names) {
  std::vector<DirEntry> found;
  for (const std::string& name : names) {
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool is_link = S_ISLNK(info.st_mode);
    if (is_link && ::fstatat(folder, name.c_str(), &info, 0) != 0) continue;  // dangling
    found.push_back({name, file_info_from_stat(info), is_link});
  }
  return found;
}

// The details of the names listed. Each is asked relative to the open folder, so the host does
// not walk the whole path each time; a dangling link is no entry. Each answer is a round trip to
// the kernel, so a folder of many thousand names is asked on a few threads at once.
std::vector<DirEntry> described_entries(int folder, std::vector<ListedName>& names) {
  // Each entry is filled in its place; one whose name stays empty was gone when asked.
  std::vector<DirEntry> described(names.size());
  auto describe_part = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      bool is_link = names[i].type == DT_LNK;
      struct stat info;
      if (names[i].type == DT_UNKNOWN) {
        if (::fstatat(folder, names[i].name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        is_link = S_ISLNK(info.st_mode);
      }
      if ((names[i].type != DT_UNKNOWN || is_link) &&
          ::fstatat(folder, names[i].name.c_str(), &info, 0) != 0) {
        continue;
      }
      described[i] = DirEntry{std::move(names[i].name), file_info_from_stat(info), is_link};
    }
  };
  std::size_t parts = std::min<std::size_t>(kListingThreads, names.size() / kNamesPerThread + 1);
  side_by_side(parts, static_cast<unsigned>(parts), [&](std::size_t part) {
    describe_part(names.size() * part / parts, names.size() * (part + 1) / parts);
  });
  std::erase_if(described, [](const DirEntry& entry) { return entry.name.empty(); });
  return described;
}

}  // namespace

Status HostPlatform::make_directory(std::string_view dos_path) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->exists) return DosError::already_exists;
  if (::mkdir(path->host.c_str(), 0777) != 0) {
    return host_error(errno, path->dos, DosError::no_directory_entry);
  }
  return DosError::none;
}

Status HostPlatform::remove_directory(std::string_view dos_path) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (!path->exists || !path->is_directory) return DosError::path_not_found;
  if (path->dos.size() <= 3) return DosError::access_denied;  // a drive's root
  for (const auto& [letter, drive] : state_.drives) {
    Result<ResolvedPath> current = resolve(std::string(1, letter) + ":" + drive.current_directory);
    if (current && current->exists && within(path->host, current->host)) {
      return DosError::current_directory;
    }
  }
  if (::rmdir(path->host.c_str()) != 0) {
    return errno == EEXIST ? Error(DosError::directory_not_empty) : host_error(errno, path->dos);
  }
  return DosError::none;
}

Result<std::vector<DirEntry>> HostPlatform::list_directory(std::string_view dos_directory,
                                                           std::string_view pattern) {
  Result<ResolvedPath> path = resolve(dos_directory);
  if (!path) return path.error();
  if (!path->exists || !path->is_directory) return DosError::path_not_found;
  // Opened as opendir opens a folder, so one that cannot be read is refused either way.
  OwnedFd folder(::open(path->host.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return host_error(errno, path->dos);
  // A plain name with a dot inside it matches its own spellings and nothing else; in a large
  // folder they are asked for one by one rather than read out of every entry.
  if (!has_wildcard(pattern) && plain_name_matches_spellings(pattern)) {
    if (std::optional<std::vector<std::string>> spellings =
            probe_spellings(folder.get(), pattern)) {
      return entries_named(folder.get(), *spellings);
    }
  }
  std::unique_ptr<DIR, FolderListingCloser> dir(::fdopendir(folder.get()));
  if (!dir) return host_error(errno, path->dos);
  (void)folder.release();  // the listing holds the descriptor now
  std::vector<ListedName> names;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || !dos_wildcard_match(pattern, name)) continue;
    names.push_back({std::move(name), entry->d_type});
  }
  // Put in order while they are only names, which move more cheaply than entries.
  std::sort(names.begin(), names.end(),
            [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  return described_entries(::dirfd(dir.get()), names);
}

Result<std::unique_ptr<DirectoryHandle>> HostPlatform::open_directory(std::string_view dos_path) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (!path->exists || !path->is_directory) return DosError::path_not_found;
  OwnedFd folder(::open(path->host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return host_error(errno, path->dos);
  struct stat info;
  if (::fstat(folder.get(), &info) != 0) return host_error(errno, path->dos);
  return open_host_directory(std::move(folder), state_.drives.at(path->drive).host_root, path->host,
                             path->dos, {info.st_dev, info.st_ino}, *names_);
}

}  // namespace kel
