// A variable's value in an environment kept as NAME=value entries, as a process hands it on: what
// the bridge, the sandbox and the machine all read the environment they pass on with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// The value of the first entry named exactly so; nothing when none is.
inline std::optional<std::string> environment_value(const std::vector<std::string>& environment,
                                                    std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace kel
