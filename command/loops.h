// FOR %%V IN (set) DO command: the statement read apart, and the set with its wildcards
// expanded against the drive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kel {

struct ForLoop {
  char variable = 0;  // the letter after %, case-sensitive as in DOS
  std::vector<std::string> set;
  std::string command;
};

// Reads what follows the word FOR: "%V IN (set) DO command" (a batch file's %%V reaches here as
// %V once its parameters are in place); refused in the interpreter's words.
Result<ForLoop> parse_for(std::string_view text);

// The values the variable takes: each item of the set, a wildcard pattern giving the files it
// matches (with the directory as written), in the order of the set.
std::vector<std::string> expand_set(Platform& platform, const std::vector<std::string>& set);

// The command with every %V put in place.
std::string for_command(const ForLoop& loop, std::string_view value);

}  // namespace kel
