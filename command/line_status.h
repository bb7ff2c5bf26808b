// The record of command lines and their exit statuses that the interpreter keeps for whoever
// started the suite's program, which learns from it how the commands the program ran ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kel {

// The environment variable that names the record, a DOS path; without it nothing is recorded.
inline constexpr std::string_view kLineStatusVariable = "KEL_STATUS_FILE";
// Set to "errorlevel" by a caller that starts a game through its batch file: the interpreter
// started with /C then ends with the errorlevel the batch file's last program left, not with the
// status of its last line (often a CD or an ECHO).
inline constexpr std::string_view kBatchStatusVariable = "KEL_BATCH_STATUS";

// Whether the line's program started, and when it did not, why: the one thing its status (1
// either way, as DOS's errorlevel) cannot tell.
enum class ProgramStart { started, not_found, not_runnable };

struct LineStatus {
  int status = 0;
  std::string line;
  ProgramStart start = ProgramStart::started;
};

// Appends one line, "STATUS LINE" and CR LF, to the record that the environment names, and says
// whether it is there: a record that cannot be opened, written whole or closed is refused,
// naming the record. A program that did not start is marked after the status, "1!N LINE" (not
// there) or "1!X LINE" (not a program that can run).
[[nodiscard]] Status record_line_status(Platform& platform, std::string_view line, int status,
                                        ProgramStart start = ProgramStart::started);

// The lines of a record, in the order they were run.
std::vector<LineStatus> parse_line_statuses(std::string_view text);

}  // namespace kel
