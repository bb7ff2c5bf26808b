// A name, a pattern or a directory turned into the files it picks.
#include "command/file_selection.h"

#include "command/dos_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

bool hidden_or_system(Platform& platform, const std::string& path) {
  Result<DosAttributes> attributes = platform.dos_attributes(path);
  return attributes && (attributes->hidden || attributes->system);
}

}  // namespace

Result<FileSelection> select_files(Platform& platform, std::string_view path,
                                   NamedHidden named_hidden) {
  FileSelection selection;
  std::string pattern;
  Result<ResolvedPath> named = platform.resolve(path);
  if (named && named->device) {
    // A device is picked by its name, as a file would be.
    DirectoryAndName parts = split_last_name(path);
    selection.directory = parts.directory;
    selection.names.push_back(parts.name);
    return selection;
  }
  if (named && named->exists && named->is_directory) {
    selection.directory = std::string(path);
    pattern = "*.*";
  } else {
    DirectoryAndName parts = split_last_name(path);
    selection.directory = parts.directory;
    pattern = parts.name;
    // A missing directory on the way, a missing drive: the pattern cannot help.
    if (!named && !has_wildcard(pattern)) return named.error();
  }
  selection.whole_directory = matches_every_name(pattern);
  Result<std::vector<DirEntry>> entries = platform.list_directory(selection.directory, pattern);
  if (!entries) return entries.error();
  bool hidden_picked = named_hidden == NamedHidden::picked && !has_wildcard(pattern) &&
                       !(named && named->exists && named->is_directory);
  for (const DirEntry& entry : *entries) {
    // A host file that bears a device's name cannot be reached in DOS, and is not picked.
    if (entry.info.is_directory || dos_device_name(entry.name)) continue;
    if (!hidden_picked && hidden_or_system(platform, join_dos(selection.directory, entry.name))) {
      continue;
    }
    selection.names.push_back(entry.name);
  }
  return selection;
}

}  // namespace kel
