// The page written as text: a small style sheet of its own, two groups of figures.
#include "contact_sheet/contact_sheet.h"

#include <cstdio>

namespace kel::contact_sheet {

namespace {

// The length of the UTF-8 sequence that starts the text, or 0 when it is none.
std::size_t utf8_length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(0);
  std::size_t length = first < 0x80         ? 1
                       : (first >> 5) == 6  ? 2
                       : (first >> 4) == 14 ? 3
                       : (first >> 3) == 30 ? 4
                                            : 0;
  if (length == 0 || length > text.size()) return 0;
  if (length == 2 && first < 0xC2) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  if (length == 3 && ((first == 0xE0 && byte(1) < 0xA0) || (first == 0xED && byte(1) >= 0xA0))) {
    return 0;
  }
  if (length == 4 &&
      ((first == 0xF0 && byte(1) < 0x90) || first > 0xF4 || (first == 0xF4 && byte(1) >= 0x90))) {
    return 0;
  }
  return length;
}

std::string size_text(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

std::string figure(const SheetEntry& entry) {
  std::string name = entry.archive.substr(entry.archive.rfind('\\') + 1);
  std::string html = "<figure>\n<img src=\"" + escaped(entry.picture) + "\" alt=\"" +
                     escaped(entry.no_shot.empty() ? "the screen of " + entry.program
                                                   : "no shot: " + entry.no_shot) +
                     "\">\n<figcaption><b>" + escaped(name) + "</b><br>" + escaped(entry.archive) +
                     "<br>program " + escaped(entry.program) + ", " + size_text(entry.size) +
                     "<br><span class=\"verdict\">" + escaped(entry.verdict) + "</span>";
  if (!entry.no_shot.empty()) html += "<br><i>no shot: " + escaped(entry.no_shot) + "</i>";
  return html + "</figcaption>\n</figure>\n";
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    std::size_t length = utf8_length(text);
    if (length == 0) {
      result += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    char c = text[0];
    if (length == 1 && c == '&') {
      result += "&amp;";
    } else if (length == 1 && c == '<') {
      result += "&lt;";
    } else if (length == 1 && c == '>') {
      result += "&gt;";
    } else if (length == 1 && c == '"') {
      result += "&quot;";
    } else if (length == 1 && c == '\'') {
      result += "&#39;";
    } else if (length == 1 && static_cast<unsigned char>(c) < 0x20) {
      result += "\xEF\xBF\xBD";
    } else {
      result.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return result;
}

std::string page_html(const std::string& title, const std::vector<SheetEntry>& entries) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>" +
      escaped(title) +
      "</title>\n<style>\n"
      "body { font-family: sans-serif; background: #202020; color: #e0e0e0; margin: 1em; }\n"
      "section { display: flex; flex-wrap: wrap; gap: 1em; }\n"
      "figure { margin: 0; width: 330px; background: #303030; padding: 5px; }\n"
      "img { width: 320px; height: 200px; object-fit: contain; background: #000; "
      "image-rendering: pixelated; display: block; }\n"
      "figcaption { font-size: 0.8em; overflow-wrap: anywhere; margin-top: 4px; }\n"
      ".verdict { color: #b0b0b0; }\n"
      "</style>\n</head>\n<body>\n<h1>" +
      escaped(title) + "</h1>\n";
  for (bool problems : {true, false}) {
    std::string group;
    std::size_t count = 0;
    for (const SheetEntry& entry : entries) {
      if (entry.problem != problems) continue;
      group += figure(entry);
      ++count;
    }
    if (count == 0) continue;
    html += std::string("<h2>") + (problems ? "With problems" : "Sound and runnable") + " (" +
            std::to_string(count) + ")</h2>\n<section>\n" + group + "</section>\n";
  }
  if (entries.empty()) html += "<p>No archives were found.</p>\n";
  return html + "</body>\n</html>\n";
}

}  // namespace kel::contact_sheet
