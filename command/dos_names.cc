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

namespace {

struct NameParts {
  std::string base;
  std::string extension;  // without the period
  bool has_period = false;
};

NameParts parts_of(std::string_view name) {
  std::size_t period = name.rfind('.');
  if (period == std::string_view::npos) return {std::string(name), "", false};
  return {std::string(name.substr(0, period)), std::string(name.substr(period + 1)), true};
}

// One part of the new name: "?" takes the old part's character there, "*" the rest of it.
std::string apply_part(std::string_view pattern, std::string_view old) {
  std::string result;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] == '*') {
      if (at < old.size()) result += old.substr(at);
      return result;
    }
    if (pattern[at] == '?') {
      if (at < old.size()) result += old[at];
    } else {
      result += pattern[at];
    }
  }
  return result;
}

}  // namespace

std::string name_by_pattern(std::string_view pattern, std::string_view old) {
  NameParts to = parts_of(pattern), from = parts_of(old);
  std::string name = apply_part(to.base, from.base);
  std::string extension = apply_part(to.extension, from.extension);
  return extension.empty() ? name : name + "." + extension;
}

bool matches_every_name(std::string_view pattern) { return pattern == "*" || pattern == "*.*"; }

bool is_bare_drive(std::string_view path) { return path.size() == 2 && path[1] == ':'; }

}  // namespace kel
