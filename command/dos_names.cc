// Cutting a DOS path before its last name and joining a name to a directory.
#include "command/dos_names.h"

namespace kel {

DirectoryAndName split_last_name(std::string_view path) {
  std::size_t slash = path.find_last_of('\\');
  if (slash == std::string_view::npos) {
    if (path.size() >= 2 && path[1] == ':') {
      return {std::string(path.substr(0, 2)), std::string(path.substr(2))};
    }
    return {"", std::string(path)};
  }
  std::string_view directory = path.substr(0, slash);
  // The root keeps its backslash: "\X" lies in "\", "C:\X" in "C:\".
  if (directory.empty() || (directory.size() == 2 && directory[1] == ':')) {
    directory = path.substr(0, slash + 1);
  }
  return {std::string(directory), std::string(path.substr(slash + 1))};
}

std::string join_dos(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  char last = directory.back();
  if (last == '\\' || last == ':') return std::string(directory) + std::string(name);
  return std::string(directory) + "\\" + std::string(name);
}

bool matches_every_name(std::string_view pattern) { return pattern == "*" || pattern == "*.*"; }

bool is_bare_drive(std::string_view path) { return path.size() == 2 && path[1] == ':'; }

}  // namespace kel
