// The internal commands that set the system's switches in DOS (BREAK, VERIFY, CTTY) and TRUENAME,
// which names a file as the system sees it. The machine keeps no such switches of its own, so
// BREAK and VERIFY are remembered and stated; CTTY moves the console nowhere.
#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/line_parser.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

// "NAME" tells the state, "NAME ON" and "NAME OFF" set it.
int switch_command(CommandIo& io, std::string_view name, std::string_view tail, bool& on) {
  std::string word = dos_upper(trim_blanks(tail));
  if (word.empty()) {
    io.line(std::string(name) + (on ? " is on" : " is off"));
    return kCommandDone;
  }
  if (word != "ON" && word != "OFF") return refuse(io, "Must specify ON or OFF");
  on = word == "ON";
  return kCommandDone;
}

// A wildcard name as DOS spells it once its search has read it: each "*" filled with "?" to the
// end of its part, 8 for the name and 3 for the extension.
std::string spelled_out(std::string_view pattern) {
  std::string name = dos_upper(pattern);
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  auto fill = [](std::string part, std::size_t width) {
    std::size_t star = part.find('*');
    if (star == std::string::npos) return part;
    part.resize(star);
    if (part.size() < width) part.append(width - part.size(), '?');
    return part;
  };
  base = fill(base, 8);
  extension = fill(extension, 3);
  return extension.empty() && dot == std::string::npos ? base : base + "." + extension;
}

}  // namespace

int break_command(CommandIo& io, std::string_view tail, bool& on) {
  return switch_command(io, "BREAK", tail, on);
}

int verify_command(CommandIo& io, std::string_view tail, bool& on) {
  return switch_command(io, "VERIFY", tail, on);
}

int ctty_command(CommandIo& io, const Arguments& arguments) {
  if (arguments.empty()) return refuse(io, "Required parameter missing");
  std::optional<std::string> device = dos_device_name(arguments[0]);
  if (!device) return refuse(io, "Invalid device");
  if (is_console_device(*device)) return kCommandDone;
  // Moving the console to NUL would leave a user with no screen and no keys; the machine has no
  // serial port to move it to.
  return refuse(io, "CTTY " + *device +
                        " is refused: the machine's console stays the terminal (only CTTY CON)");
}

int truename_command(CommandIo& io, const Arguments& arguments) {
  if (arguments.size() > 1) return refuse(io, "Too many parameters - " + arguments[1]);
  std::string path = arguments.empty() ? "." : arguments[0];
  DirectoryAndName parts = split_last_name(path);
  bool pattern = has_wildcard(parts.name);
  Result<ResolvedPath> place = io.platform().resolve(pattern ? parts.directory : path);
  if (!place) return refuse_with(io, "Cannot name " + path, place.error());
  if (place->device) {
    io.line(std::string(1, place->drive) + ":/" + *place->device);
    return kCommandDone;
  }
  std::string named = dos_upper(place->dos);
  io.line(pattern ? join_dos(named, spelled_out(parts.name)) : named);
  return kCommandDone;
}

}  // namespace kel
