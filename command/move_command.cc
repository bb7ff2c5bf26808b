// MOVE: files (patterns too, several sources between commas) moved into a directory or one file
// onto a new name, and a directory given a new name on its drive, each shown as DOS 6's MOVE
// shows it: "C:\SRC\A.TXT => C:\DEST\A.TXT [ok]". Within a drive a file is renamed; onto another
// drive it is copied whole and then deleted.
#include <optional>

#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/file_copy.h"
#include "command/file_selection.h"
#include "command/tree_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

struct MoveRequest {
  std::vector<std::string> sources;
  std::string target;
  std::optional<bool> ask_to_replace;  // /-Y or /Y
};

// "A,B", "A, B" and "A ,B" all name A and B.
std::string without_blanks_around_commas(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty() && joined.back() != ',' && name.front() != ',') joined += ' ';
    joined += name;
  }
  return joined;
}

std::optional<std::string> read_request(const Arguments& arguments, MoveRequest& request) {
  NamesAndSwitches split = split_switches(arguments);
  for (const std::string& option : split.switches) {
    if (option == "/Y") {
      request.ask_to_replace = false;
    } else if (option == "/-Y") {
      request.ask_to_replace = true;
    } else {
      return "Invalid switch - " + option;
    }
  }
  std::vector<std::string> groups;
  std::string joined = without_blanks_around_commas(split.names);
  std::size_t at = 0;
  while (at < joined.size()) {
    std::size_t blank = joined.find(' ', at);
    if (blank == std::string::npos) blank = joined.size();
    if (blank > at) groups.push_back(joined.substr(at, blank - at));
    at = blank + 1;
  }
  if (groups.size() < 2) return "Required parameter missing";
  if (groups.size() > 2) return "Too many parameters - " + groups[2];
  std::size_t start = 0;
  const std::string& sources = groups[0];
  while (start <= sources.size()) {
    std::size_t comma = sources.find(',', start);
    if (comma == std::string::npos) comma = sources.size();
    if (comma > start) request.sources.push_back(sources.substr(start, comma - start));
    start = comma + 1;
  }
  if (request.sources.empty()) return "Required parameter missing";
  request.target = groups[1];
  return std::nullopt;
}

std::string why(const Error& error) { return std::string(describe(error)); }

// The path as the machine spells it in full, for the lines MOVE shows.
std::string shown(Platform& platform, const std::string& path) {
  Result<ResolvedPath> place = platform.resolve(path);
  if (place) return place->dos;
  return full_dos_name(platform, path).value_or(path);
}

int report(CommandIo& io, const std::string& from, const std::string& to, std::string_view how) {
  io.line(from + " => " + to + " [" + std::string(how) + "]");
  return how == "ok" ? kCommandDone : kCommandFailed;
}

int move_directory(CommandIo& io, const std::string& source, const std::string& target) {
  Platform& platform = io.platform();
  std::string from = shown(platform, source);
  std::optional<std::string> to_name = full_dos_name(platform, target);
  std::string to = shown(platform, target);
  Result<ResolvedPath> place = platform.resolve(target);
  if (!place || !to_name) return report(io, from, to, "path not found");
  if (place->exists) return report(io, from, to, "Unable to create destination");
  if (dos_upper(from.substr(0, 2)) != to_name->substr(0, 2)) {
    return report(io, from, to, "cannot move a directory to another drive");
  }
  std::string from_name = dos_upper(from);
  if (from_name.size() <= 3) return report(io, from, to, "cannot move the root directory");
  if (lies_within(*to_name, from_name)) {
    return report(io, from, to, "cannot move a directory into itself");
  }
  for (const std::string& current : current_directories(platform)) {
    if (lies_within(current, from_name)) return report(io, from, to, "directory is current");
  }
  Status moved = platform.rename_directory(source, target);
  return report(io, from, to, moved == DosError::none ? "ok" : why(moved));
}

// Within a drive the file is renamed; onto another it is copied whole, then deleted.
Status move_file(Platform& platform, const std::string& from, const std::string& to) {
  Result<FileInfo> existing = platform.file_info(to);
  if (existing && existing->read_only) return DosError::access_denied;
  if (existing && existing->is_directory) return DosError::access_denied;
  Status renamed = platform.rename_file(from, to);
  if (renamed != DosError::not_same_device) return renamed;
  Result<FileInfo> source = platform.file_info(from);
  if (!source) return source.error();
  if (source->read_only) return DosError::access_denied;  // it could not be deleted afterwards
  Status copied = copy_file(platform, {from}, to, false);
  if (copied != DosError::none) return copied;
  Status deleted = platform.delete_file(from);
  if (deleted != DosError::none) (void)platform.delete_file(to);  // one file, never two
  return deleted;
}

// The files the sources name; a source that names none is refused (and the status failed),
// and the rest are moved all the same.
std::vector<std::string> files_named(CommandIo& io, const std::vector<std::string>& sources,
                                     int& status) {
  std::vector<std::string> files;
  for (const std::string& source : sources) {
    Result<FileSelection> selection = select_files(io.platform(), source);
    if (!selection || selection->names.empty()) {
      status = refuse(io, "File not found - " + source);
      continue;
    }
    for (const std::string& name : selection->names) {
      files.push_back(join_dos(selection->directory, name));
    }
  }
  return files;
}

}  // namespace

int move_command(CommandIo& io, const Arguments& arguments, bool in_batch) {
  MoveRequest request;
  if (std::optional<std::string> wrong = read_request(arguments, request)) {
    return refuse(io, *wrong);
  }
  Platform& platform = io.platform();
  const std::string& target = request.target;

  if (request.sources.size() == 1 && !has_wildcard(request.sources[0])) {
    std::string source = without_trailing_backslash(request.sources[0]);
    Result<ResolvedPath> place = platform.resolve(source);
    if (place && place->exists && place->is_directory) {
      return move_directory(io, source, without_trailing_backslash(target));
    }
  }

  int status = kCommandDone;
  std::vector<std::string> files = files_named(io, request.sources, status);
  if (files.empty()) return status;

  bool into_directory = target.back() == '\\' || is_bare_drive(target);
  std::string directory = without_trailing_backslash(target);
  Result<ResolvedPath> place = platform.resolve(directory);
  if (place && place->exists && place->is_directory) into_directory = true;
  DirectoryAndName parts = split_last_name(directory);
  bool by_pattern = !into_directory && has_wildcard(parts.name);
  if (!into_directory && !by_pattern && files.size() > 1) {
    return refuse(io, "Cannot move multiple files to a single file");
  }

  // As XCOPY: DOS 6.22's MOVE asks before it replaces a file unless /Y says otherwise, but not in
  // a batch file.
  ReplaceQuestion question(io, request.ask_to_replace.value_or(!in_batch));
  for (const std::string& file : files) {
    std::string name = split_last_name(file).name;
    std::string to = into_directory ? join_dos(directory, name)
                     : by_pattern   ? join_dos(parts.directory, name_by_pattern(parts.name, name))
                                    : directory;
    std::string from_shown = shown(platform, file), to_shown = shown(platform, to);
    Result<ResolvedPath> where = platform.resolve(to);
    if (!where) {
      status = report(io, from_shown, to_shown, why(where.error()));
      continue;
    }
    if (dos_upper(from_shown) == dos_upper(to_shown)) {
      (void)report(io, from_shown, to_shown, "ok");  // already where it was to go
      continue;
    }
    if (!question.may_replace(to)) continue;
    Status moved = move_file(platform, file, to);
    if (report(io, from_shown, to_shown, moved == DosError::none ? "ok" : why(moved)) !=
        kCommandDone) {
      status = kCommandFailed;
    }
  }
  return status;
}

}  // namespace kel
