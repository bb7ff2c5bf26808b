// Reading a command line: redirections taken out, a built-in word told from a program's, the
// tail split into arguments.
#include "command/line_parser.h"

#include "platform/dos_path.h"

namespace kel {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The letters of a built-in may be followed directly by a path or a switch: "cd\kel", "cd..".
bool ends_builtin_word(std::string_view rest) {
  if (rest.empty()) return true;
  char c = rest.front();
  return is_blank(c) || c == '\\' || c == '.' || c == '/' || c == ';' || c == ',' || c == '=';
}

// Takes every "<", ">" and ">>" with its target out of the line. A target runs from the first
// byte after the sign and its blanks to the next blank or sign. A sign without a target refuses
// the line.
Result<std::string> take_redirections(std::string_view line, Redirections& redirections) {
  std::string rest;
  std::size_t at = 0;
  while (at < line.size()) {
    char c = line[at];
    if (c != '<' && c != '>') {
      rest += c;
      ++at;
      continue;
    }
    bool append = c == '>' && at + 1 < line.size() && line[at + 1] == '>';
    std::string sign = append ? ">>" : std::string(1, c);
    at += sign.size();
    while (at < line.size() && is_blank(line[at])) ++at;
    std::size_t start = at;
    while (at < line.size() && !is_blank(line[at]) && line[at] != '<' && line[at] != '>') ++at;
    std::string target(line.substr(start, at - start));
    if (target.empty()) return Error::in_words("No file name after " + sign, DosError::bad_name);
    if (c == '<') {
      redirections.input = target;
    } else {
      redirections.output = target;
      redirections.append = append;
    }
  }
  return rest;
}

std::optional<std::string_view> builtin_at_start(std::string_view text) {
  for (std::string_view name : builtin_names()) {
    if (text.size() < name.size()) continue;
    if (dos_upper(text.substr(0, name.size())) != dos_upper(name)) continue;
    if (ends_builtin_word(text.substr(name.size()))) return name;
  }
  return std::nullopt;
}

// The length of a program's extension (".COM", ".EXE", ".BAT") that follows a built-in's name
// as the whole rest of its word, else 0.
std::size_t program_extension_after(std::string_view text, std::size_t at) {
  if (text.size() < at + 4) return 0;
  std::string extension = dos_upper(text.substr(at, 4));
  if (extension != ".COM" && extension != ".EXE" && extension != ".BAT") return 0;
  std::string_view rest = text.substr(at + 4);
  return rest.empty() || (ends_builtin_word(rest) && rest.front() != '.') ? 4 : 0;
}

}  // namespace

std::string_view trim_left(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_blanks(std::string_view text) { return trim_left(trim_right(text)); }

const std::vector<std::string_view>& builtin_names() {
  static const std::vector<std::string_view> names = {
      // clang-format off
      "erase", "del",  "copy", "md",  "mkdir", "rd",   "rmdir", "cd",  "chdir",  "exit",   "dir",
      "type",  "echo", "rem",  "if",  "goto",  "call", "shift", "set", "path",   "prompt", "for",
      "pause", "cls",  "ver",  "vol", "label", "date", "time",  "ren", "rename", "choice",
      "find",  "sort", "more", "attrib", "xcopy", "move", "deltree", "break", "verify",
      "loadhigh", "lh", "ctty", "truename",
      // clang-format on
  };
  return names;
}

bool stands_for_dos_program(std::string_view builtin) {
  static constexpr std::string_view kPrograms[] = {"choice", "find",  "sort",    "more",
                                                   "attrib", "xcopy", "deltree", "move"};
  for (std::string_view each : kPrograms) {
    if (builtin == each) return true;
  }
  return false;
}

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_blank(text[at])) ++at;
    std::size_t start = at;
    while (at < text.size() && !is_blank(text[at])) ++at;
    if (at > start) arguments.emplace_back(text.substr(start, at - start));
  }
  return arguments;
}

std::vector<std::string_view> split_pipeline(std::string_view line) {
  std::vector<std::string_view> commands;
  std::size_t start = 0;
  while (true) {
    std::size_t sign = line.find('|', start);
    if (sign == std::string_view::npos) break;
    commands.push_back(line.substr(start, sign - start));
    start = sign + 1;
  }
  commands.push_back(line.substr(start));
  return commands;
}

Result<ParsedLine> parse_command_line(std::string_view line) {
  ParsedLine parsed;
  // A line read from a file may still carry its carriage return.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  Result<std::string> without = take_redirections(line, parsed.redirections);
  if (!without) return without.error();
  std::string_view text = trim_left(*without);
  if (trim_right(text).empty()) return parsed;

  std::string_view trimmed = trim_right(text);
  if (trimmed.size() == 2 && is_letter(trimmed[0]) && trimmed[1] == ':') {
    parsed.kind = CommandKind::drive;
    parsed.word = dos_upper(trimmed);
    return parsed;
  }

  std::size_t word_length;
  std::optional<std::string_view> name = builtin_at_start(text);
  std::size_t extension = name ? program_extension_after(text, name->size()) : 0;
  // "LH.BAT" names a batch file, "XCOPY.EXE" the built-in or a program of that name that comes
  // first; ECHO and REM take whatever follows them as text ("echo.exe" writes "exe").
  if (name && extension > 0 && !stands_for_dos_program(*name) && *name != "echo" &&
      *name != "rem") {
    name.reset();
  }
  if (name) {
    parsed.kind = CommandKind::builtin;
    parsed.word = std::string(*name);
    word_length = name->size();
    if (stands_for_dos_program(*name)) word_length += extension;
  } else {
    parsed.kind = CommandKind::program;
    word_length = 0;
    while (word_length < text.size() && !is_blank(text[word_length]) && text[word_length] != '/') {
      ++word_length;
    }
    parsed.word = std::string(text.substr(0, word_length));
  }
  parsed.written = std::string(text.substr(0, word_length));
  parsed.tail = std::string(text.substr(word_length));
  parsed.arguments = split_arguments(parsed.tail);
  return parsed;
}

}  // namespace kel
