// DOS paths taken apart and put together, with DOS's rules for names and "..": the one place
// that knows how DOS spells a path, so the resolver and the in-memory machine agree.
#include "platform/dos_path.h"

#include <cstring>

namespace kel {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Glob match of one part: '*' any run, '?' one byte or nothing at the end.
bool match_part(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || dos_upper(pattern[p]) == dos_upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

std::pair<std::string_view, std::string_view> name_and_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

DosPathParts split_dos_path(std::string_view path) {
  DosPathParts result;
  if (path.size() >= 2 && path[1] == ':' && is_letter(path[0])) {
    result.drive = dos_upper(path[0]);
    path.remove_prefix(2);
  }
  result.absolute = !path.empty() && is_separator(path[0]);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) result.parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string dos_upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = dos_upper(c);
  return result;
}

bool is_dos_name_byte(unsigned char c) {
  return c >= 32 && c != 127 && std::strchr("\"*+,:;<=>?[]|", c) == nullptr;
}

bool is_valid_dos_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_dos_name_byte(static_cast<unsigned char>(c))) return false;
  }
  // A part made of periods only is "." or ".."; more are not a name.
  return name.find_first_not_of('.') != std::string_view::npos;
}

Result<std::vector<std::string>> combine_dos_parts(const std::vector<std::string>& base,
                                                   const std::vector<std::string>& relative) {
  std::vector<std::string> parts = base;
  for (const std::string& part : relative) {
    if (part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return DosError::bad_name;
      parts.pop_back();
      continue;
    }
    if (!is_valid_dos_name(part)) return DosError::bad_name;
    parts.push_back(part);
  }
  return parts;
}

std::string dos_directory_text(const std::vector<std::string>& parts) {
  if (parts.empty()) return "\\";
  std::string text;
  for (const std::string& part : parts) {
    text += '\\';
    text += part;
  }
  return text;
}

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != name.npos; }

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  auto [pattern_name, pattern_ext] = name_and_extension(pattern);
  auto [file_name, file_ext] = name_and_extension(name);
  return match_part(pattern_name, file_name) && match_part(pattern_ext, file_ext);
}

std::optional<std::string> dos_device_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  // Every device's name has three or four letters: most names are passed over unread.
  if (stem.size() != 3 && stem.size() != 4) return std::nullopt;
  std::string base = dos_upper(stem);
  static const char* const kDevices[] = {"NUL",  "CON",  "PRN",  "AUX",  "COM1", "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  for (const char* device : kDevices) {
    if (base == device) return base;
  }
  return std::nullopt;
}

}  // namespace kel
