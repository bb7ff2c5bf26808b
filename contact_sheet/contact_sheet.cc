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

// The widest picture shown as a tile of the grid; wider ones (text screens) take two tiles.
constexpr unsigned kTileWidth = 320;

std::string figure(const SheetEntry& entry) {
  std::string name = entry.archive.substr(entry.archive.rfind('\\') + 1);
  bool wide = entry.width > kTileWidth;
  std::string size_attributes;
  if (entry.width > 0 && entry.height > 0) {
    size_attributes = " width=\"" + std::to_string(entry.width) + "\" height=\"" +
                      std::to_string(entry.height) + "\"";
  }
  std::string program = entry.program.empty() ? std::string("no program")
                                              : "program " + escaped(entry.program) + ", " +
                                                    size_text(entry.program_size);
  std::string html = std::string("<figure") + (wide ? " class=\"wide\"" : "") + ">\n<a href=\"" +
                     escaped(entry.picture) + "\"><img src=\"" + escaped(entry.picture) + "\"" +
                     size_attributes + " alt=\"" +
                     escaped(entry.no_shot.empty() ? "the screen of " + entry.program
                                                   : "no shot: " + entry.no_shot) +
                     "\"></a>\n<figcaption><b>" + escaped(name) + "</b><br>" +
                     escaped(entry.archive) + ", " + size_text(entry.size) + "<br>" + program +
                     "<br><span class=\"verdict\">" + escaped(entry.verdict) + "</span>";
  if (!entry.no_shot.empty()) html += "<br><i>no shot: " + escaped(entry.no_shot) + "</i>";
  return html + "</figcaption>\n</figure>\n";
}

std::string summary_html(const SheetSummary& summary) {
  auto item = [](std::size_t count, const char* what) {
    return "<li><b>" + std::to_string(count) + "</b> " + what + "</li>";
  };
  std::string html = "<ul class=\"summary\">" + item(summary.archives, "archives") +
                     item(summary.sound, "sound") + item(summary.runnable, "runnable") +
                     item(summary.problems, "with problems") +
                     item(summary.duplicates, "duplicates");
  if (summary.dat_matched) html += item(*summary.dat_matched, "matched in the DAT");
  if (summary.dat_near) html += item(*summary.dat_near, "near an entry");
  if (summary.dat_missing) html += item(*summary.dat_missing, "entries missing");
  return html + "</ul>\n<p class=\"made\">Made " + escaped(summary.made) + "</p>\n";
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

std::string page_html(const std::string& title, const SheetSummary& summary,
                      const std::vector<SheetEntry>& entries) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>" +
      escaped(title) +
      "</title>\n<style>\n"
      "body { font-family: sans-serif; background: #202020; color: #e0e0e0; margin: 1em; }\n"
      "section { display: grid; grid-template-columns: repeat(auto-fill, minmax(330px, 1fr)); "
      "gap: 1em; }\n"
      "figure { margin: 0; background: #303030; padding: 5px; min-width: 0; }\n"
      "figure.wide { grid-column: span 2; }\n"
      "@media (max-width: 720px) { figure.wide { grid-column: auto; } }\n"
      "img { width: 100%; height: auto; aspect-ratio: 8 / 5; object-fit: contain; "
      "background: #000; image-rendering: pixelated; display: block; }\n"
      "figcaption { font-size: 0.8em; overflow-wrap: anywhere; margin-top: 4px; }\n"
      ".verdict { color: #b0b0b0; }\n"
      "a { color: inherit; }\n"
      ".summary { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 0 1.5em; }\n"
      ".made { color: #a0a0a0; font-size: 0.9em; }\n"
      "</style>\n</head>\n<body>\n<h1>" +
      escaped(title) + "</h1>\n" + summary_html(summary);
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
