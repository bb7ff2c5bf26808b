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

struct LineStatus {
  int status = 0;
  std::string line;
};

// Appends one line, "STATUS LINE" and CR LF, to the record that the environment names, and says
// whether it is there: a record that cannot be opened, written whole or closed is refused,
// naming the record.
[[nodiscard]] Status record_line_status(Platform& platform, std::string_view line, int status);

// The lines of a record, in the order they were run.
std::vector<LineStatus> parse_line_statuses(std::string_view text);

}  // namespace kel
