// Writing the launcher's request and reading its report; both are lines ending CR LF.
#include "emulator/launcher_files.h"

#include <charconv>

#include "emulator/emulator_names.h"

namespace kel::emulator {

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::optional<int> number_at(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  int value = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return value;
}

}  // namespace

std::string format_launcher_request(const LauncherRequest& request) {
  std::string text = request.program + "\r\n" + request.tail + "\r\n";
  text += std::string(1, request.current_drive) + "\r\n";
  for (const std::string& directory : request.directories) text += directory + "\r\n";
  return text;
}

LauncherReport parse_launcher_report(std::string_view text) {
  LauncherReport report;
  std::vector<std::string_view> lines = lines_of(text);
  if (lines.empty()) return report;
  static const std::pair<std::string_view, LauncherReport::Kind> kKinds[] = {
      {"EXIT", LauncherReport::Kind::exited},
      {"LOAD", LauncherReport::Kind::load_refused},
      {"BAD", LauncherReport::Kind::bad_program},
      {"SETUP", LauncherReport::Kind::setup_refused},
  };
  std::string_view first = lines[0];
  for (const auto& [word, kind] : kKinds) {
    if (!first.starts_with(word) || (first.size() > word.size() && first[word.size()] != ' ')) {
      continue;
    }
    std::string_view rest = first.substr(word.size());
    std::optional<int> number = number_at(rest);
    if (!number) return report;
    report.kind = kind;
    report.number = *number;
    if (kind == LauncherReport::Kind::exited) report.termination = number_at(rest).value_or(0);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    report.detail = std::string(rest);
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line == "DAMAGED") {
      report.damaged = true;
    } else if (line.starts_with("DRIVE ") && line.size() >= 7) {
      report.current_drive = upper_letter(line[6]);
    } else if (line.size() >= 3 && line[1] == ':' && line[2] == '\\') {
      report.directories[upper_letter(line[0])] = std::string(line.substr(2));
    }
  }
  return report;
}

}  // namespace kel::emulator
