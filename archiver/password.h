// The archivers' passwords: given on the command line, in an environment variable, or asked for
// on the terminal without showing what is typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kel {

// The value of the environment variable, when it is set: a password, or pkunzip's switches.
[[nodiscard]] std::optional<std::string> environment_value(Platform& platform,
                                                           std::string_view variable);

// Asks on standard error and reads the answer unseen; empty when nothing could be read.
[[nodiscard]] std::string ask_password(Platform& platform, std::string_view prompt);

}  // namespace kel
