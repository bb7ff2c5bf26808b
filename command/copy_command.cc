// COPY: one file or a selection into a directory or onto one name, an existing file replaced
// only by a whole copy written beside it.
#include <optional>

#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/file_selection.h"
#include "platform/dos_path.h"
#include "platform/temporary_files.h"

namespace kel {

namespace {

struct CopyRequest {
  std::string source;
  std::optional<std::string> target;
};

// The switches of a DOS copy for text and verification make no difference to a byte copy.
bool is_known_switch(const std::string& argument) {
  std::string upper = dos_upper(argument);
  return upper == "/A" || upper == "/B" || upper == "/V";
}

std::string why(DosError error) { return std::string(describe(error)); }

// The full name a path stands for, in one spelling, to tell whether two paths are one file.
std::optional<std::string> full_name(Platform& platform, const std::string& path) {
  Result<ResolvedPath> place = platform.resolve(path);
  if (!place) return std::nullopt;
  return dos_upper(place->dos);
}

// Copies the bytes from one open file to another.
Status copy_bytes(Platform& platform, Handle source, Handle target) {
  char buffer[65536];
  while (true) {
    Result<std::size_t> got = platform.read(source, buffer, sizeof buffer);
    if (!got) return got.error();
    if (*got == 0) return DosError::none;
    Result<std::size_t> put = platform.write(target, buffer, *got);
    if (!put) return put.error();
    if (*put < *got) return DosError::disk_full;
  }
}

// The directory part of a DOS path, as a prefix that a file name can follow.
std::string directory_prefix(const std::string& path) {
  std::size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

// Copies the bytes. A file takes its name only whole: the copy is written to a temporary beside
// it and renamed into place, so a full disk, a fault or a kill leaves an existing file as it was
// and a new one not there at all, never cut off under its name (an archive copied out of the
// staging directory, say).
Status copy_file(Platform& platform, const std::string& from, const std::string& to) {
  Result<FileInfo> info = platform.file_info(from);
  Result<Handle> source = platform.open_file(from, Access::read);
  if (!source) return source.error();
  Result<FileInfo> existing = platform.file_info(to);
  if (!existing || !existing->is_directory) {
    if (existing && existing->read_only) {
      (void)platform.close(*source);  // only read
      return DosError::access_denied;
    }
    std::string directory = directory_prefix(to);
    remove_stale_temporaries(platform, directory, kCopyTemporary);
    OwnedTemporary temporary(platform, kCopyTemporary);
    Status status = temporary.create(directory);
    if (status == DosError::none) status = copy_bytes(platform, *source, temporary.handle());
    (void)platform.close(*source);  // only read
    if (status == DosError::none) status = temporary.close();
    // The date and the mode are kept where the host allows; the copy is whole either way.
    if (status == DosError::none && info) {
      (void)platform.set_modified(temporary.name(), info->modified);
    }
    if (status == DosError::none && existing && existing->unix_mode) {
      (void)platform.set_unix_mode(temporary.name(), existing->unix_mode);
    }
    if (status == DosError::none) status = temporary.rename_onto(to);
    return status;  // a temporary that did not take the name goes with temporary
  }
  Result<Handle> target = platform.create_file(to);
  if (!target) {
    (void)platform.close(*source);  // only read
    return target.error();
  }
  Status status = copy_bytes(platform, *source, *target);
  (void)platform.close(*source);  // only read
  Status closed = platform.close(*target);
  if (status == DosError::none) status = closed;
  if (status != DosError::none) {
    // What the failure was is what the user needs; a part left that cannot go is named by it.
    (void)platform.delete_file(to);
    return status;
  }
  // A copy keeps the date and time of its source, as DOS copies do.
  if (info) (void)platform.set_modified(to, info->modified);  // where the host allows
  return DosError::none;
}

// Where the file of that name goes: into a directory under its own name, or to the one name.
bool names_a_directory(Platform& platform, const std::string& target) {
  if (target.empty() || target.back() == '\\' || is_bare_drive(target)) return true;
  Result<ResolvedPath> place = platform.resolve(target);
  return place && place->exists && place->is_directory;
}

}  // namespace

int copy_command(CommandIo& io, const Arguments& arguments) {
  CopyRequest request;
  std::vector<std::string> names;
  for (const std::string& argument : arguments) {
    if (!argument.empty() && argument[0] == '/') {
      if (!is_known_switch(argument)) return refuse(io, "Unknown switch " + argument);
      continue;
    }
    names.push_back(argument);
  }
  if (names.empty()) return refuse(io, "Name the file to copy");
  if (names.size() > 2) return refuse(io, "Copy takes a source and one target, not more");
  request.source = names[0];
  if (names.size() == 2) request.target = names[1];

  Platform& platform = io.platform();
  Result<FileSelection> selection = select_files(platform, request.source);
  if (!selection)
    return refuse(io, "Cannot copy " + request.source + ": " + why(selection.error()));
  if (selection->names.empty())
    return refuse(io, "Cannot copy " + request.source + ": file not found");

  std::string target = request.target.value_or("");
  bool into_directory = names_a_directory(platform, target);
  if (!into_directory) {
    if (has_wildcard(target)) return refuse(io, "Cannot copy to a name with wildcards: " + target);
    if (selection->names.size() > 1) {
      return refuse(io, "Cannot copy several files onto the one file " + target);
    }
    Result<ResolvedPath> place = platform.resolve(target);
    if (!place) return refuse(io, "Cannot copy to " + target + ": " + why(place.error()));
  }

  bool show_names =
      selection->names.size() > 1 || selection->whole_directory || has_wildcard(request.source);
  int copied = 0;
  int status = kCommandDone;
  for (const std::string& name : selection->names) {
    std::string from = join_dos(selection->directory, name);
    std::string to = into_directory ? join_dos(target, name) : target;
    std::optional<std::string> from_name = full_name(platform, from);
    if (from_name && from_name == full_name(platform, to)) {
      status = refuse(io, "Cannot copy " + from + " onto itself");
      continue;
    }
    Status done = copy_file(platform, from, to);
    if (done != DosError::none) {
      status = refuse(io, "Cannot copy " + from + " to " + to + ": " + why(done));
      continue;
    }
    if (show_names) io.line(from);
    ++copied;
  }
  io.line(std::to_string(copied) + (copied == 1 ? " file copied" : " files copied"));
  return status;
}

}  // namespace kel
