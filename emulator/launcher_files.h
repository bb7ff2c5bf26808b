// The two small files through which the bridge talks with its launcher inside the emulator:
// the request (which program, its tail, the directories to set) and the report (how it ended,
// where the directories were left).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel::emulator {

inline constexpr std::string_view kLauncherName = "KELRUN.COM";
inline constexpr std::string_view kLauncherRequestName = "KELRUN.IN";
inline constexpr std::string_view kLauncherReportName = "KELRUN.OUT";
// In a session: the environment block the next program gets, and its standard input and output
// when they are redirected (the launcher uses each only when it is there).
inline constexpr std::string_view kLauncherEnvironmentName = "KELRUN.ENV";
inline constexpr std::string_view kLauncherInputName = "STDIN";
inline constexpr std::string_view kLauncherOutputName = "STDOUT";
// DOS hands a program at most this many bytes of command tail.
inline constexpr std::size_t kMostTailBytes = 126;
// The longest program path DOS's load-and-run call takes.
inline constexpr std::size_t kMostProgramPath = 127;

struct LauncherRequest {
  std::string program;  // full DOS path in the emulator's names, "C:\\PLAY\\GAME.EXE"
  std::string tail;     // at most kMostTailBytes
  char current_drive = 'C';
  std::vector<std::string> directories;  // "C:\\PLAY": each drive's current directory to set
  // A fresh mark the launcher writes back first in its report (none when empty): the scratch
  // drive is the program's to write as well, and a report without this line's mark is not ours.
  std::string token;
};

std::string format_launcher_request(const LauncherRequest& request);

// 16 hex digits from the host's random source, for a request's mark.
std::string fresh_token();

struct LauncherReport {
  enum class Kind { exited, load_refused, bad_program, setup_refused, unreadable };
  Kind kind = Kind::unreadable;
  int number = 0;        // the exit code, or the DOS error of a refusal
  int termination = 0;   // how an exited program ended: 0 normally, 1 by Ctrl-C, 2, 3
  std::string detail;    // the directory a setup refusal met
  bool damaged = false;  // the program freed or wrote over the launcher's own memory
  std::optional<char> current_drive;
  std::map<char, std::string> directories;  // "\\PLAY\\LONGDI~1" from each drive's root
  std::string token;                        // the request's mark it gives back, empty when none
};

LauncherReport parse_launcher_report(std::string_view text);

}  // namespace kel::emulator
