#include "command/batch_file.h"

namespace kel {

Result<std::vector<std::string>> read_batch_lines(Platform& platform, std::string_view path) {
  Result<Handle> file = platform.open_file(path, Access::read);
  if (!file) return file.error();
  std::string text;
  char buffer[8192];
  while (true) {
    Result<std::size_t> got = platform.read(*file, buffer, sizeof buffer);
    if (!got) {
      platform.close(*file);
      return got.error();
    }
    if (*got == 0) break;
    text.append(buffer, *got);
  }
  platform.close(*file);
  // A DOS editor may end the text with Ctrl-Z.
  std::size_t end_mark = text.find('\x1a');
  if (end_mark != std::string::npos) text.resize(end_mark);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string substitute_parameters(std::string_view line,
                                  const std::vector<std::string>& parameters) {
  std::string result;
  for (std::size_t at = 0; at < line.size(); ++at) {
    char c = line[at];
    if (c != '%' || at + 1 >= line.size()) {
      result += c;
      continue;
    }
    char next = line[at + 1];
    if (next == '%') {
      result += '%';
      ++at;
    } else if (next >= '0' && next <= '9') {
      std::size_t index = static_cast<std::size_t>(next - '0');
      if (index < parameters.size()) result += parameters[index];
      ++at;
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace kel
