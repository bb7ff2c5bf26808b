// The commands that only talk to the user: ECHO with its state, PAUSE, CLS, VER, VOL, LABEL,
// DATE and TIME.
#include <ctime>

#include "command/builtins.h"
#include "command/line_parser.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

std::string clock_text(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

std::string date_text() { return clock_text("%a %m-%d-%Y"); }
std::string time_text() { return clock_text("%H:%M:%S.00"); }

int echo_command(CommandIo& io, std::string_view tail, bool& echo_on) {
  // "ECHO." is an empty line (and whatever follows the period).
  if (!tail.empty() && tail[0] == '.') {
    io.line(tail.substr(1));
    return kCommandDone;
  }
  std::string word = dos_upper(trim_blanks(tail));
  if (word.empty()) {
    io.line(echo_on ? "ECHO is on" : "ECHO is off");
    return kCommandDone;
  }
  if (word == "ON" || word == "OFF") {
    echo_on = word == "ON";
    return kCommandDone;
  }
  if (tail[0] == ' ' || tail[0] == '\t') tail.remove_prefix(1);
  io.line(tail);
  return kCommandDone;
}

bool wait_for_key(CommandIo& io) {
  Platform& platform = io.platform();
  std::string key;
  if (io.input() == kStdin && platform.is_device(kStdin)) {
    Result<Keystroke> typed = platform.read_keystroke();
    if (typed) key = typed->bytes;
  } else {
    char byte;
    Result<std::size_t> got = platform.read(io.input(), &byte, 1);
    if (got && *got == 1) key.assign(1, byte);
  }
  if (key != "\x03") return false;
  io.write("^C");
  return true;
}

int pause_command(CommandIo& io, bool& broken) {
  io.write("Press any key to continue . . . ");
  broken = wait_for_key(io);
  return kCommandDone;
}

int cls_command(CommandIo& io) {
  // A file gets nothing: the clearing is for a screen.
  if (io.platform().is_device(io.output())) io.write("\x1b[2J\x1b[H");
  return kCommandDone;
}

int ver_command(CommandIo& io) {
  io.line("");
  io.line("KEL command interpreter, for DOS 5.00 batch files");
  return kCommandDone;
}

int vol_command(CommandIo& io, const Arguments& arguments) {
  Platform& platform = io.platform();
  char drive = platform.current_drive();
  if (!arguments.empty()) {
    const std::string& named = arguments[0];
    if (named.size() != 2 || named[1] != ':') return refuse(io, "Invalid drive specification");
    drive = dos_upper(named[0]);
  }
  if (!platform.drive_exists(drive)) return refuse(io, "Invalid drive specification");
  io.line("");
  io.line(std::string(" Volume in drive ") + drive + " has no label");
  return kCommandDone;
}

int label_command(CommandIo& io) {
  return refuse(io, "Volume labels cannot be set: a drive of this machine is a host folder");
}

int date_command(CommandIo& io, const Arguments& arguments) {
  if (!arguments.empty()) return refuse(io, "The date is the host's and cannot be set here");
  io.line("Current date is " + date_text());
  return kCommandDone;
}

int time_command(CommandIo& io, const Arguments& arguments) {
  if (!arguments.empty()) return refuse(io, "The time is the host's and cannot be set here");
  io.line("Current time is " + time_text());
  return kCommandDone;
}

}  // namespace kel
