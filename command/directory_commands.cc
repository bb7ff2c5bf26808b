// The commands on directories and drives: MD, RD, CD and D:.
#include "command/builtins.h"
#include "command/dos_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

std::string why(DosError error) { return std::string(describe(error)); }

int print_current_directory(CommandIo& io, char drive) {
  Platform& platform = io.platform();
  Result<std::string> directory = platform.current_directory(drive);
  if (!directory) return refuse(io, std::string("There is no drive ") + drive + ":");
  io.line(std::string(1, drive) + ":" + *directory);
  return kCommandDone;
}

}  // namespace

int make_directory_command(CommandIo& io, const Arguments& arguments) {
  if (arguments.size() != 1) return refuse(io, "Name one directory to make");
  const std::string& path = arguments[0];
  Status made = io.platform().make_directory(path);
  if (made == DosError::already_exists) return refuse(io, path + " exists already");
  if (made != DosError::none) return refuse(io, "Cannot make directory " + path + ": " + why(made));
  return kCommandDone;
}

int remove_directory_command(CommandIo& io, const Arguments& arguments) {
  if (arguments.size() != 1) return refuse(io, "Name one directory to remove");
  const std::string& path = arguments[0];
  Status removed = io.platform().remove_directory(path);
  switch (removed) {
    case DosError::none:
      return kCommandDone;
    case DosError::current_directory:
      return refuse(io, "Cannot remove " + path + ": it is the current directory of a drive");
    case DosError::path_not_found:
      return refuse(io, "Cannot remove " + path + ": no such directory");
    default:
      return refuse(io, "Cannot remove " + path + ": " + why(removed));
  }
}

int change_directory_command(CommandIo& io, const Arguments& arguments) {
  Platform& platform = io.platform();
  if (arguments.empty()) return print_current_directory(io, platform.current_drive());
  if (arguments.size() > 1) return refuse(io, "Name one directory to change to");
  const std::string& path = arguments[0];
  if (is_bare_drive(path)) return print_current_directory(io, dos_upper(path[0]));
  DosPathParts parts = split_dos_path(path);
  if (parts.drive && !platform.drive_exists(*parts.drive)) {
    return refuse(io, std::string("There is no drive ") + *parts.drive + ":");
  }
  Status changed = platform.change_directory(path);
  switch (changed) {
    case DosError::none:
      return kCommandDone;
    case DosError::path_not_found:
      return refuse(io, "Cannot change to " + path + ": no such directory");
    case DosError::device_error:
      return refuse(io, "Cannot change to " + path + ": the machine's state cannot be written");
    default:
      return refuse(io, "Cannot change to " + path + ": " + why(changed));
  }
}

int change_drive_command(CommandIo& io, std::string_view drive) {
  char letter = dos_upper(drive[0]);
  Status changed = io.platform().set_current_drive(letter);
  if (changed == DosError::invalid_drive) {
    return refuse(io, std::string("There is no drive ") + letter + ":");
  }
  if (changed != DosError::none) {
    return refuse(io, std::string("Cannot make drive ") + letter + ": current: " + why(changed));
  }
  return kCommandDone;
}

}  // namespace kel
