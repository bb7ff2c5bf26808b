// IF: the three conditions of DOS (ERRORLEVEL, EXIST, a==b), each with NOT, and the command
// that runs when the condition holds.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kel {

struct Condition {
  bool holds = false;
  std::string command;  // what to run when it holds
};

// Reads what follows the word IF. ERRORLEVEL n holds when the last program's exit code is n or
// more; EXIST holds when a file (a wildcard pattern: any file) is there, or "DIR\NUL" for a
// directory; a==b compares the two texts byte for byte, quotes and case included.
// A statement that cannot run is refused in the interpreter's words.
Result<Condition> evaluate_condition(Platform& platform, std::string_view text, int errorlevel);

}  // namespace kel
