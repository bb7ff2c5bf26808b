// The statements that change the environment, and the prompt text.
#include "command/environment_commands.h"

#include "command/builtins.h"
#include "command/line_parser.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

int no_room(CommandIo& io) { return refuse(io, "Out of environment space"); }

}  // namespace

int set_command(CommandIo& io, Environment& environment, std::string_view tail) {
  std::string_view text = trim_left(tail);
  if (trim_right(text).empty()) {
    for (const std::string& entry : environment.dos_entries()) io.line(entry);
    return kCommandDone;
  }
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) return refuse(io, "Syntax error");
  std::string name = dos_upper(text.substr(0, equals));
  std::string_view value = text.substr(equals + 1);
  if (value.empty()) {
    environment.remove(name);
    return kCommandDone;
  }
  if (!environment.set(name, value)) return no_room(io);
  return kCommandDone;
}

int path_command(CommandIo& io, Environment& environment, std::string_view tail) {
  std::string_view text = trim_right(trim_left(tail));
  if (!text.empty() && text.front() == '=') text = trim_left(text.substr(1));
  if (text.empty()) {
    std::optional<std::string> path = environment.get("PATH");
    io.line(path ? "PATH=" + *path : std::string("No Path"));
    return kCommandDone;
  }
  if (text == ";") {
    environment.remove("PATH");
    return kCommandDone;
  }
  if (!environment.set("PATH", dos_upper(text))) return no_room(io);
  return kCommandDone;
}

int prompt_command(CommandIo& io, Environment& environment, std::string_view tail) {
  std::string_view text = trim_left(tail);
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  if (trim_right(text).empty()) {
    environment.remove("PROMPT");
    return kCommandDone;
  }
  if (!environment.set("PROMPT", text)) return no_room(io);
  return kCommandDone;
}

std::string prompt_text(Platform& platform, const Environment& environment) {
  std::string format = environment.get("PROMPT").value_or("$P$G");
  char drive = platform.current_drive();
  std::string text;
  for (std::size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '$' || at + 1 == format.size()) {
      text += format[at];
      continue;
    }
    switch (dos_upper(format[++at])) {
      case 'P': {
        Result<std::string> directory = platform.current_directory(drive);
        text += std::string(1, drive) + ":" + (directory ? *directory : std::string("\\"));
        break;
      }
      case 'N':
        text += drive;
        break;
      case 'G':
        text += '>';
        break;
      case 'L':
        text += '<';
        break;
      case 'B':
        text += '|';
        break;
      case 'Q':
        text += '=';
        break;
      case '$':
        text += '$';
        break;
      case '_':
        text += "\r\n";
        break;
      case 'E':
        text += '\x1b';
        break;
      case 'H':
        if (!text.empty()) text.pop_back();
        break;
      case 'D':
        text += date_text();
        break;
      case 'T':
        text += time_text();
        break;
      case 'V':
        text += "KEL command interpreter";
        break;
      default:
        break;  // DOS shows nothing for an unknown code
    }
  }
  return text;
}

}  // namespace kel
