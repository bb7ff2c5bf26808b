// A variable's value in an environment kept as NAME=value entries, as a process hands it on, and
// a program found on the search path it names: what the bridge and the sandbox read the
// environment they pass on with.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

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

// The program file of the name in the first folder of the environment's PATH (the usual folders
// when it has none) that holds one it may run. Only folders named from the root are looked in: a
// relative one would be taken from wherever this process stands, a drive of the machine perhaps.
inline std::optional<std::string> find_on_search_path(const std::vector<std::string>& environment,
                                                      std::string_view name) {
  std::string search =
      environment_value(environment, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = folder + "/" + std::string(name);
      struct stat info;
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace kel
