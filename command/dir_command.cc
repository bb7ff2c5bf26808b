#include <cstdio>
#include <ctime>

#include "command/builtins.h"
#include "command/dos_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

std::string format_time(std::int64_t modified) {
  std::time_t when = static_cast<std::time_t>(modified);
  std::tm local{};
  if (!localtime_r(&when, &local)) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d  %H:%M", &local);
  return text;
}

std::string format_entry(const DirEntry& entry) {
  char size[24];
  if (entry.info.is_directory) {
    std::snprintf(size, sizeof size, "%-10s", "<DIR>");
  } else {
    std::snprintf(size, sizeof size, "%10llu", static_cast<unsigned long long>(entry.info.size));
  }
  char line[512];
  std::snprintf(line, sizeof line, "%-12s %s  %s", entry.name.c_str(), size,
                format_time(entry.info.modified).c_str());
  return line;
}

}  // namespace

int dir_command(CommandIo& io, const Arguments& arguments) {
  // The display switches (wide, paged) are taken and have no effect.
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument[0] != '/') paths.push_back(argument);
  }
  if (paths.size() > 1) return refuse(io, "Name one directory or pattern to list");
  Platform& platform = io.platform();
  std::string directory;
  std::string pattern = "*.*";
  if (!paths.empty()) {
    Result<ResolvedPath> named = platform.resolve(paths[0]);
    if (named && named->exists && named->is_directory) {
      directory = paths[0];
    } else {
      DirectoryAndName parts = split_last_name(paths[0]);
      directory = parts.directory;
      pattern = parts.name;
    }
  }
  Result<ResolvedPath> place = platform.resolve(directory);
  Result<std::vector<DirEntry>> entries = platform.list_directory(directory, pattern);
  if (!place || !entries) {
    DosError error = !place ? place.error() : entries.error();
    return refuse(io, "Cannot list " + (paths.empty() ? std::string(".") : paths[0]) + ": " +
                          std::string(describe(error)));
  }
  if (entries->empty()) return refuse(io, "File not found");
  io.line(" Directory of " + place->dos);
  io.line("");
  std::uint64_t files = 0, bytes = 0;
  for (const DirEntry& entry : *entries) {
    io.line(format_entry(entry));
    if (!entry.info.is_directory) {
      ++files;
      bytes += entry.info.size;
    }
  }
  io.line("    " + std::to_string(files) + " file(s)  " + std::to_string(bytes) + " bytes");
  return kCommandDone;
}

}  // namespace kel
