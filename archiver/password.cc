// Passwords from the environment and from a question on the terminal; see password.h.
#include "archiver/password.h"

namespace kel {

std::optional<std::string> environment_value(Platform& platform, std::string_view variable) {
  std::string name = std::string(variable) + "=";
  std::optional<std::string> found;
  for (const std::string& entry : platform.environment()) {
    if (entry.compare(0, name.size(), name) == 0) found = entry.substr(name.size());
  }
  return found;
}

std::string ask_password(Platform& platform, std::string_view prompt) {
  (void)platform.write(kStderr, prompt.data(), prompt.size());
  Result<std::string> line = platform.read_hidden_line();
  // The line end typed was not shown either.
  (void)platform.write(kStderr, "\r\n", 2);
  return line ? *line : std::string();
}

}  // namespace kel
