// COPY: one file or a selection into a directory, onto one name or onto the names a wildcard
// makes ("*.OLD"), and files joined into one ("A+B C", "A+B" onto A); an existing file is
// replaced only by a whole copy written beside it.
#include <cstring>
#include <optional>

#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/file_copy.h"
#include "command/file_selection.h"
#include "command/filter_text.h"
#include "command/line_parser.h"
#include "platform/dos_path.h"
#include "platform/temporary_files.h"

namespace kel {

namespace {

// The end of a text file: a text copy stops reading a file there and ends what it writes with it.

struct CopyRequest {
  std::vector<std::string> sources;  // more than one are joined, in order
  std::optional<std::string> target;
  std::optional<bool> text;     // /A or /B; a join is text unless /B says otherwise
  bool ask_to_replace = false;  // /-Y
};

// "A + B", "A+ B" and "A +B" all join A and B.
std::string without_blanks_around_plus(std::string_view names) {
  std::string joined;
  for (char c : names) {
    if (c == '+') {
      while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    } else if (c == ' ' && !joined.empty() && joined.back() == '+') {
      continue;
    }
    joined += c;
  }
  return joined;
}

// Takes the switches out, alone ("/B") or after a name ("A.TXT/B"), and reads the "+" of joins
// with or without blanks around it. Gives why the arguments cannot be read, if they cannot.
std::optional<std::string> read_request(const Arguments& arguments, CopyRequest& request) {
  std::string names;
  for (const std::string& argument : arguments) {
    std::size_t slash = argument.find('/');
    names += argument.substr(0, slash) + " ";
    while (slash != std::string::npos) {
      std::size_t next = argument.find('/', slash + 1);
      std::string upper = dos_upper(argument.substr(slash, next - slash));
      if (upper == "/A") {
        request.text = true;
      } else if (upper == "/B") {
        request.text = false;
      } else if (upper == "/Y") {
        request.ask_to_replace = false;
      } else if (upper == "/-Y") {
        request.ask_to_replace = true;
      } else if (upper != "/V") {  // verifying makes no difference to a host copy
        return "Unknown switch " + upper;
      }
      slash = next;
    }
  }
  std::string joined = without_blanks_around_plus(names);
  std::vector<std::string> groups = split_arguments(joined);
  if (groups.empty()) return "Name the file to copy";
  if (groups.size() > 2) return "Copy takes a source and one target, not more";
  std::size_t start = 0;
  while (start <= groups[0].size()) {
    std::size_t plus = groups[0].find('+', start);
    if (plus == std::string::npos) plus = groups[0].size();
    if (plus > start) request.sources.push_back(groups[0].substr(start, plus - start));
    start = plus + 1;
  }
  if (request.sources.empty()) return "Name the file to copy";
  if (groups.size() == 2) request.target = groups[1];
  return std::nullopt;
}

std::string why(DosError error) { return std::string(describe(error)); }

// The full name a path stands for, in one spelling, to tell whether two paths are one file.
std::optional<std::string> full_name(FileCalls& platform, const std::string& path) {
  Result<ResolvedPath> place = platform.resolve(path);
  if (!place) return std::nullopt;
  return dos_upper(place->dos);
}

// Copies the bytes from one open file to another; a text copy stops at the end-of-text mark.
Status copy_bytes(FileCalls& platform, Handle source, Handle target, bool text) {
  char buffer[65536];
  while (true) {
    Result<std::size_t> got = platform.read(source, buffer, sizeof buffer);
    if (!got) return got.error();
    if (*got == 0) return DosError::none;
    std::size_t length = *got;
    bool ended = false;
    if (text) {
      const char* mark = static_cast<const char*>(std::memchr(buffer, kEndOfText, length));
      if (mark) {
        length = static_cast<std::size_t>(mark - buffer);
        ended = true;
      }
    }
    Result<std::size_t> put = platform.write(target, buffer, length);
    if (!put) return put.error();
    if (*put < length) return DosError::disk_full;
    if (ended) return DosError::none;
  }
}

// Writes the sources one after the other; a text copy ends with one end-of-text mark.
Status copy_sources(FileCalls& platform, const std::vector<std::string>& sources, Handle target,
                    bool text) {
  for (const std::string& from : sources) {
    Result<OwnedHandle> source = owned(platform, platform.open_file(from, Access::read));
    if (!source) return source.error();
    Status status = copy_bytes(platform, source->get(), target, text);
    if (status != DosError::none) return status;
  }
  if (!text) return DosError::none;
  Result<std::size_t> put = platform.write(target, &kEndOfText, 1);
  if (!put) return put.error();
  return *put == 1 ? Status(DosError::none) : Status(DosError::disk_full);
}

// The directory part of a DOS path, as a prefix that a file name can follow.
std::string directory_prefix(const std::string& path) {
  std::size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

}  // namespace

// Copies the sources' bytes, joined when there are several. A file takes its name only whole:
// the copy is written to a temporary beside it and renamed into place, so a full disk, a fault or
// a kill leaves an existing file as it was and a new one not there at all, never cut off under
// its name (an archive copied out of the staging directory, say), and a join onto one of its own
// sources reads that source whole.
Status copy_file(FileCalls& platform, const std::vector<std::string>& sources,
                 const std::string& to, bool text) {
  // A copy keeps the date and time of its source, as DOS copies do; a join is new.
  std::optional<std::int64_t> modified;
  if (sources.size() == 1) {
    Result<FileInfo> info = platform.file_info(sources[0]);
    if (!info) return info.error();
    if (!info->is_device) modified = info->modified;
  }
  Result<FileInfo> existing = platform.file_info(to);
  if (!existing || (!existing->is_directory && !existing->is_device)) {
    if (existing && existing->read_only) return DosError::access_denied;
    std::string directory = directory_prefix(to);
    remove_stale_temporaries(platform, directory, kCopyTemporary);
    OwnedTemporary temporary(platform, kCopyTemporary);
    Status status = temporary.create(directory);
    if (status == DosError::none)
      status = copy_sources(platform, sources, temporary.handle(), text);
    if (status == DosError::none) status = temporary.close();
    // The date and the mode are kept where the host allows; the copy is whole either way.
    if (status == DosError::none && modified) {
      (void)platform.set_modified(temporary.name(), *modified);
    }
    if (status == DosError::none && existing && existing->unix_mode) {
      (void)platform.set_unix_mode(temporary.name(), existing->unix_mode);
    }
    if (status == DosError::none) status = temporary.rename_onto(to);
    return status;  // a temporary that did not take the name goes with temporary
  }
  // A device (NUL, CON) is written straight; a directory refuses the copy.
  Result<OwnedHandle> target = owned(platform, platform.create_file(to));
  if (!target) return target.error();
  Status status = copy_sources(platform, sources, target->get(), text);
  Status closed = target->close();
  return status != DosError::none ? status : closed;
}

namespace {

// Where the file of that name goes: into a directory under its own name, or to the one name.
bool names_a_directory(FileCalls& platform, const std::string& target) {
  if (target.empty() || target.back() == '\\' || is_bare_drive(target)) return true;
  Result<ResolvedPath> place = platform.resolve(target);
  return place && place->exists && place->is_directory;
}

}  // namespace

bool ReplaceQuestion::may_replace(const std::string& target) {
  if (!ask_) return true;
  Result<FileInfo> existing = io_.platform().file_info(target);
  if (!existing || existing->is_directory || existing->is_device) return true;
  Result<ResolvedPath> place = io_.platform().resolve(target);
  char key = answer_letter(io_, "Overwrite " + (place ? place->dos : target) + " (Yes/No/All)? ");
  if (key == 'A') ask_ = false;
  return key == 'Y' || key == 'A';
}

namespace {

int copied_count(CommandIo& io, int copied, int status) {
  io.line(std::to_string(copied) + (copied == 1 ? " file copied" : " files copied"));
  return status;
}

// Every file of the sources, one after the other, into one: the target, a file of that name in
// the target directory, or, with no target, the first file itself.
int join_files(CommandIo& io, const CopyRequest& request, const std::vector<std::string>& files,
               int status) {
  Platform& platform = io.platform();
  if (files.empty()) return copied_count(io, 0, status);
  std::string target = request.target.value_or(files.front());
  if (names_a_directory(platform, target)) {
    target = join_dos(target, split_last_name(files.front()).name);
  } else if (has_wildcard(split_last_name(target).name)) {
    return refuse(io, "Cannot join files onto names with wildcards: " + target);
  }
  ReplaceQuestion question(io, request.ask_to_replace);
  // Joining a file onto itself alone would only add the end mark.
  std::optional<std::string> target_name = full_name(platform, target);
  bool onto_first = full_name(platform, files.front()) == target_name;
  if (onto_first && files.size() == 1) return copied_count(io, 0, status);
  if (!onto_first && !question.may_replace(target)) return copied_count(io, 0, status);
  // A later source that is the target itself (ALL.TXT among *.TXT) is left out, as DOS leaves
  // it out.
  std::vector<std::string> joined = {files.front()};
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (full_name(platform, files[i]) != target_name) joined.push_back(files[i]);
  }
  for (const std::string& file : joined) io.line(file);
  Status done = copy_file(platform, joined, target, request.text.value_or(true));
  if (done != DosError::none) {
    return copied_count(io, 0, refuse_with(io, "Cannot write " + target, done));
  }
  return copied_count(io, 1, status);
}

// The files each source stands for, in order; a source that stands for none is refused (status
// says so), and several is set when a source may stand for more than one.
std::vector<std::string> source_files(CommandIo& io, const CopyRequest& request, int& status,
                                      bool& several) {
  std::vector<std::string> files;
  for (const std::string& source : request.sources) {
    Result<FileSelection> selection = select_files(io.platform(), source, NamedHidden::picked);
    if (!selection) {
      status = refuse(io, "Cannot copy " + source + ": " + why(selection.error()));
      continue;
    }
    if (selection->names.empty()) {
      status = refuse(io, "Cannot copy " + source + ": file not found");
      continue;
    }
    several |= selection->whole_directory || has_wildcard(source);
    for (const std::string& name : selection->names) {
      files.push_back(join_dos(selection->directory, name));
    }
  }
  return files;
}

}  // namespace

int copy_command(CommandIo& io, const Arguments& arguments) {
  CopyRequest request;
  if (std::optional<std::string> wrong = read_request(arguments, request)) {
    return refuse(io, *wrong);
  }
  Platform& platform = io.platform();

  int status = kCommandDone;
  bool several = request.sources.size() > 1;
  std::vector<std::string> files = source_files(io, request, status, several);
  if (request.sources.size() > 1) return join_files(io, request, files, status);
  if (files.empty()) return status;

  std::string target = request.target.value_or("");
  bool into_directory = names_a_directory(platform, target);
  DirectoryAndName target_parts = split_last_name(target);
  bool by_pattern = !into_directory && has_wildcard(target_parts.name);
  if (!into_directory && !by_pattern) {
    // Several files onto one name are joined into it, as DOS does.
    if (files.size() > 1) return join_files(io, request, files, status);
    Result<ResolvedPath> place = platform.resolve(target);
    if (!place) return refuse(io, "Cannot copy to " + target + ": " + why(place.error()));
  }

  ReplaceQuestion question(io, request.ask_to_replace);
  int copied = 0;
  for (const std::string& from : files) {
    std::string name = split_last_name(from).name;
    std::string to =
        into_directory ? join_dos(target, name)
        : by_pattern   ? join_dos(target_parts.directory, name_by_pattern(target_parts.name, name))
                       : target;
    std::optional<std::string> from_name = full_name(platform, from);
    if (from_name && from_name == full_name(platform, to)) {
      status = refuse(io, "Cannot copy " + from + " onto itself");
      continue;
    }
    if (!question.may_replace(to)) continue;
    Status done = copy_file(platform, {from}, to, request.text.value_or(false));
    if (done != DosError::none) {
      status = refuse_with(io, "Cannot copy " + from + " to " + to, done);
      continue;
    }
    if (several) io.line(from);
    ++copied;
  }
  return copied_count(io, copied, status);
}

}  // namespace kel
