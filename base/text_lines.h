// Text taken apart into its lines: the one splitter for the small text files every room reads
// (settings, requests, records). On the standard library alone, so the lowest room can use it.
#pragma once

#include <string_view>
#include <vector>

namespace kel {

// The lines of the text, each without its "\n" or "\r\n"; an empty line is a line, and a last
// line without a line end is one too. The views point into the text.
inline std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace kel
