// Reading and testing the condition of an IF statement.
#include "command/conditions.h"

#include "command/dos_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Separators between DOS's words, outside the a==b form.
bool is_separator(char c) { return is_blank(c) || c == ',' || c == ';' || c == '='; }

std::string_view skip(std::string_view text, bool (*separator)(char)) {
  while (!text.empty() && separator(text.front())) text.remove_prefix(1);
  return text;
}

// Takes the first word off the text.
std::string_view take_word(std::string_view& text) {
  text = skip(text, is_separator);
  std::size_t end = 0;
  while (end < text.size() && !is_separator(text[end])) ++end;
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

bool keyword(std::string_view word, std::string_view name) { return dos_upper(word) == name; }

bool file_exists(Platform& platform, std::string_view path) {
  DirectoryAndName parts = split_last_name(path);
  if (dos_upper(parts.name) == "NUL") {
    Result<ResolvedPath> place = platform.resolve(parts.directory);
    return place && place->exists && place->is_directory;
  }
  if (has_wildcard(parts.name)) {
    Result<std::vector<DirEntry>> entries = platform.list_directory(parts.directory, parts.name);
    if (!entries) return false;
    for (const DirEntry& entry : *entries) {
      if (!entry.info.is_directory) return true;
    }
    return false;
  }
  Result<ResolvedPath> place = platform.resolve(path);
  return place && place->exists && !place->is_directory;
}

Error syntax_error() { return Error::in_words("Syntax error", DosError::bad_name); }

}  // namespace

Result<Condition> evaluate_condition(Platform& platform, std::string_view text, int errorlevel) {
  Condition condition;
  std::string_view rest = text;
  std::string_view probe = rest;
  bool negated = false;
  if (keyword(take_word(probe), "NOT")) {
    negated = true;
    rest = probe;
  }
  probe = rest;
  std::string_view word = take_word(probe);
  if (keyword(word, "ERRORLEVEL") || keyword(word, "EXIST")) {
    std::string_view operand = take_word(probe);
    if (operand.empty()) return syntax_error();
    if (keyword(word, "ERRORLEVEL")) {
      if (operand.find_first_not_of("0123456789") != std::string_view::npos || operand.size() > 5) {
        return syntax_error();
      }
      condition.holds = errorlevel >= std::stoi(std::string(operand));
    } else {
      condition.holds = file_exists(platform, operand);
    }
    rest = probe;
  } else {
    // a==b: the first text runs to "==" or a blank, the second from after "==" to a blank.
    rest = skip(rest, is_blank);
    std::size_t end = 0;
    while (end < rest.size() && !is_blank(rest[end]) && rest.substr(end, 2) != "==") ++end;
    std::string_view left = rest.substr(0, end);
    rest = skip(rest.substr(end), is_blank);
    if (left.empty() || !rest.starts_with("==")) return syntax_error();
    while (rest.starts_with("=")) rest.remove_prefix(1);
    rest = skip(rest, is_blank);
    end = 0;
    while (end < rest.size() && !is_blank(rest[end])) ++end;
    std::string_view right = rest.substr(0, end);
    if (right.empty()) return syntax_error();
    condition.holds = left == right;
    rest.remove_prefix(end);
  }
  rest = skip(rest, is_blank);
  if (rest.empty()) return syntax_error();
  condition.holds = condition.holds != negated;
  condition.command = std::string(rest);
  return condition;
}

}  // namespace kel
