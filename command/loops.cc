// Reading a FOR statement apart and expanding its set.
#include "command/loops.h"

#include "command/dos_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

std::string_view skip(std::string_view text) {
  while (!text.empty() && is_separator(text.front())) text.remove_prefix(1);
  return text;
}

bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size() || dos_upper(text.substr(0, word.size())) != word) return false;
  return text.size() == word.size() || is_separator(text[word.size()]);
}

Error refused(std::string error) { return Error::in_words(std::move(error), DosError::bad_name); }

}  // namespace

Result<ForLoop> parse_for(std::string_view text) {
  ForLoop loop;
  text = skip(text);
  if (text.size() < 2 || text[0] != '%' || is_separator(text[1]) || text[1] == '%') {
    return refused("Syntax error");
  }
  loop.variable = text[1];
  text = skip(text.substr(2));
  if (!starts_with_word(text, "IN")) return refused("Syntax error");
  text = skip(text.substr(2));
  if (text.empty() || text.front() != '(') return refused("Syntax error");
  std::size_t close = text.find(')');
  if (close == std::string_view::npos) return refused("Syntax error");
  std::string_view items = text.substr(1, close - 1);
  while (!(items = skip(items)).empty()) {
    std::size_t end = 0;
    while (end < items.size() && !is_separator(items[end])) ++end;
    loop.set.emplace_back(items.substr(0, end));
    items.remove_prefix(end);
  }
  text = skip(text.substr(close + 1));
  if (!starts_with_word(text, "DO")) return refused("Syntax error");
  text = text.substr(2);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.empty()) return refused("Syntax error");
  loop.command = std::string(text);
  return loop;
}

std::vector<std::string> expand_set(Platform& platform, const std::vector<std::string>& set) {
  std::vector<std::string> values;
  for (const std::string& item : set) {
    DirectoryAndName parts = split_last_name(item);
    if (!has_wildcard(parts.name)) {
      values.push_back(item);
      continue;
    }
    Result<std::vector<DirEntry>> entries = platform.list_directory(parts.directory, parts.name);
    if (!entries) continue;  // a missing directory matches nothing, as in DOS
    std::string prefix = item.substr(0, item.size() - parts.name.size());
    for (const DirEntry& entry : *entries) {
      if (!entry.info.is_directory) values.push_back(prefix + entry.name);
    }
  }
  return values;
}

std::string for_command(const ForLoop& loop, std::string_view value) {
  std::string command;
  for (std::size_t at = 0; at < loop.command.size(); ++at) {
    if (loop.command[at] == '%' && at + 1 < loop.command.size() &&
        loop.command[at + 1] == loop.variable) {
      command += value;
      ++at;
    } else {
      command += loop.command[at];
    }
  }
  return command;
}

}  // namespace kel
