// The commands that only talk to the user: ECHO with its state, PAUSE, CLS, VER, VOL, LABEL,
// DATE and TIME.
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Numbers between the separators DOS takes, each within its range: mm-dd-yy (or yyyy) for a
// date, hh[:mm[:ss[.cc]]] with an optional a or p for a time.
bool numbers_within(std::string_view text, std::string_view separators,
                    const std::vector<std::pair<int, int>>& ranges, std::size_t least) {
  std::size_t count = 0, at = 0;
  while (at <= text.size() && count < ranges.size()) {
    std::size_t end = text.find_first_of(separators, at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view number = text.substr(at, end - at);
    if (number.empty() || number.size() > 4 ||
        number.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    int value = std::stoi(std::string(number));
    if (value < ranges[count].first || value > ranges[count].second) return false;
    ++count;
    at = end + 1;
    if (end == text.size()) return count >= least;
  }
  return false;
}

bool is_date(std::string_view text) {
  return numbers_within(text, "-/.", {{1, 12}, {1, 31}, {0, 2099}}, 3);
}

bool is_time(std::string_view text) {
  if (!text.empty() && (dos_upper(text.back()) == 'A' || dos_upper(text.back()) == 'P')) {
    text.remove_suffix(1);
  }
  return numbers_within(text, ":.", {{0, 23}, {0, 59}, {0, 59}, {0, 99}}, 1);
}

// Asks for a new value until the answer is empty (the clock stays as it is), well formed (and
// refused, the clock being the host's), or the input ends; an answer from a file or a pipe is
// shown, as if typed.
int ask_for_clock(CommandIo& io, std::string_view question, std::string_view invalid,
                  bool (*well_formed)(std::string_view), std::string_view refusal) {
  while (true) {
    io.write(question);
    std::optional<std::string> answer = io.read_line();
    if (!answer) {
      io.line("");
      return kCommandDone;
    }
    if (!io.platform().is_device(io.input())) io.line(*answer);
    std::string_view typed = trim_blanks(*answer);
    if (typed.empty()) return kCommandDone;
    if (well_formed(typed)) return refuse(io, refusal);
    io.line(invalid);
  }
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
  return ask_for_clock(io, "Enter new date (mm-dd-yy): ", "Invalid date", is_date,
                       "The date is the host's and cannot be set here");
}

int time_command(CommandIo& io, const Arguments& arguments) {
  if (!arguments.empty()) return refuse(io, "The time is the host's and cannot be set here");
  io.line("Current time is " + time_text());
  return ask_for_clock(io, "Enter new time: ", "Invalid time", is_time,
                       "The time is the host's and cannot be set here");
}

}  // namespace kel
