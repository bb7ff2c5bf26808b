// REN and RENAME: one file or, with wildcards, every file a pattern matches, renamed within its
// directory by a new name whose "?" and "*" keep the old name's characters, as DOS does. A
// directory is never renamed, nor are the files in one it names: that is MOVE's work.
#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/file_selection.h"
#include "platform/dos_path.h"

namespace kel {

int rename_command(CommandIo& io, const Arguments& arguments) {
  if (arguments.size() != 2) return refuse(io, "Name the file to rename and its new name");
  const std::string& from = arguments[0];
  const std::string& to = arguments[1];
  if (to.find_first_of("\\:") != std::string::npos) {
    return refuse(io, "Invalid parameter: the new name takes no drive or directory");
  }
  Platform& platform = io.platform();
  // DOS's search for the file passes a directory by, so it is not found; the selection would
  // take it for every file it holds and rename them all to one name.
  Result<ResolvedPath> named = platform.resolve(from);
  if (named && named->exists && named->is_directory) return refuse(io, "File not found");
  Result<FileSelection> selection = select_files(platform, from);
  if (!selection || selection->names.empty()) return refuse(io, "File not found");
  int status = kCommandDone;
  for (const std::string& name : selection->names) {
    std::string target = join_dos(selection->directory, name_by_pattern(to, name));
    std::string source = join_dos(selection->directory, name);
    Result<ResolvedPath> place = platform.resolve(target);
    Result<ResolvedPath> old = platform.resolve(source);
    bool same_file = place && old && place->host == old->host;
    if (!place || (place->exists && !same_file)) {
      status = refuse(io, "Duplicate file name or file not found: " + target);
      continue;
    }
    Status renamed = platform.rename_file(source, target);
    if (renamed != DosError::none) {
      status = refuse(io, "Cannot rename " + source + ": " + std::string(describe(renamed)));
    }
  }
  return status;
}

}  // namespace kel
