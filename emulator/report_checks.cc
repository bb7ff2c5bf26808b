// Holding a launcher's report to its request: the mark, the line a refusal names, and the
// drive and directories read back onto the host folders.
#include "emulator/report_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "emulator/emulator_names.h"

namespace kel::emulator {

namespace {

std::optional<std::string> resolved_path(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// A folder the emulator could have made current: a directory that, links followed, is the
// drive's folder or lies within it.
bool folder_within(const std::string& folder, const std::string& root) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  std::optional<std::string> inner = resolved_path(folder), outer = resolved_path(root);
  if (!inner || !outer) return false;
  if (*outer == "/") return true;
  return *inner == *outer || (inner->starts_with(*outer) && (*inner)[outer->size()] == '/');
}

// Reads a directory the program left, in the emulator's names, back onto the host folders.
std::optional<std::string> directory_in_host_spelling(const MachineDrive& drive,
                                                      std::string_view path) {
  std::string folder = drive.host_root, result;
  for (const std::string& part : split_path(path, '\\')) {
    std::optional<std::string> entry = host_entry_for(folder, part);
    if (!entry) return std::nullopt;
    folder += "/" + *entry;
    result += "\\" + *entry;
  }
  if (!folder_within(folder, drive.host_root)) return std::nullopt;
  return result.empty() ? "\\" : result;
}

// The drives the request set up, each by its directory line "X:\...".
bool request_sets_up(const LauncherRequest& request, char letter) {
  return std::any_of(request.directories.begin(), request.directories.end(),
                     [&](const std::string& line) { return !line.empty() && line[0] == letter; });
}

}  // namespace

bool report_answers(const LauncherReport& report, const LauncherRequest& request) {
  return !request.token.empty() && report.token == request.token;
}

std::optional<std::string> refused_request_line(const LauncherReport& report,
                                                const LauncherRequest& request) {
  std::vector<std::string> lines = request.directories;
  lines.emplace_back(1, request.current_drive);
  lines.emplace_back(kLauncherRequestName);
  if (std::find(lines.begin(), lines.end(), report.detail) == lines.end()) return std::nullopt;
  return report.detail;
}

void take_reported_places(const LauncherReport& report, const LauncherRequest& request,
                          const std::vector<MachineDrive>& drives, DosProgramOutcome& outcome) {
  if (report.current_drive && request_sets_up(request, *report.current_drive)) {
    outcome.current_drive = report.current_drive;
  }
  for (const auto& [letter, path] : report.directories) {
    if (!request_sets_up(request, letter)) continue;
    for (const MachineDrive& each : drives) {
      if (each.letter != letter) continue;
      if (std::optional<std::string> host = directory_in_host_spelling(each, path)) {
        outcome.current_directories[letter] = *host;
      }
    }
  }
}

}  // namespace kel::emulator
