#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kel {

// The lines of a batch file, without their line ends.
Result<std::vector<std::string>> read_batch_lines(Platform& platform, std::string_view path);

// Puts the batch file's parameters in place of %0 to %9 (%0 is its name as called, a missing one
// is empty) and one % in place of %%.
std::string substitute_parameters(std::string_view line,
                                  const std::vector<std::string>& parameters);

}  // namespace kel
