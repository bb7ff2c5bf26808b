// The controller's checks of what a request names, each giving the reason it refuses.
#include "controller/request_checks.h"

#include <algorithm>
#include <cstring>

#include "archiver/archive_bytes.h"
#include "archiver/archive_file.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The role and the path, with the path as the program will take it when that differs.
std::string named(std::string_view role, std::string_view given, std::string_view full) {
  std::string text = std::string(role) + " " + std::string(given);
  if (dos_upper(given) != dos_upper(full)) text += " (" + std::string(full) + ")";
  return text;
}

// Reads up to size bytes at an offset of an open file.
std::string read_at(FileCalls& platform, Handle handle, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  if (!platform.seek(handle, static_cast<std::int64_t>(offset), Whence::begin)) return {};
  std::size_t got = 0;
  while (got < size) {
    Result<std::size_t> read = platform.read(handle, bytes.data() + got, size - got);
    if (!read || *read == 0) break;
    got += *read;
  }
  bytes.resize(got);
  return bytes;
}

// The directory part and the last part of a path ("C:\SRC" and "*.TXT" of "C:\SRC\*.TXT").
std::pair<std::string, std::string> split_last(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    std::size_t colon = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    return {std::string(path.substr(0, colon)), std::string(path.substr(colon))};
  }
  std::string directory(path.substr(0, cut));
  if (directory.empty() || directory.back() == ':') directory += '\\';
  return {directory, std::string(path.substr(cut + 1))};
}

}  // namespace

Status looks_like_whole_zip(FileCalls& platform, std::string_view dos_path) {
  auto refused = [&](std::string why) -> Status {
    // An archive with bytes in front, or the last part of a split archive, has a directory that
    // is not where its end record says; the archivers read both, and so they pass.
    Result<std::shared_ptr<const ArchiveSpan>> span =
        find_archive_span(platform, std::string(dos_path));
    if (span && ((*span)->front_gap > 0 || (*span)->split())) return Error::none();
    return Error::in_words(std::move(why), DosError::bad_format, 0, dos_path);
  };
  // The end record may be followed by a comment of up to kMaxComment bytes.
  constexpr std::size_t kLongestTail = kEndRecord + kMaxComment;
  Result<FileInfo> info = platform.file_info(dos_path);
  if (!info) return refused("cannot be read (" + std::string(describe(info.error())) + ")");
  if (info->size == 0) return refused("is empty (0 bytes), not a ZIP archive");
  Result<OwnedHandle> handle = owned(platform, platform.open_file(dos_path, Access::read));
  if (!handle) return refused("cannot be read (" + std::string(describe(handle.error())) + ")");
  std::string head = read_at(platform, handle->get(), 0, 4);
  std::uint64_t tail_start = info->size > kLongestTail ? info->size - kLongestTail : 0;
  std::string tail = read_at(platform, handle->get(), tail_start, info->size - tail_start);
  std::size_t end = tail.size() >= kEndRecord ? tail.rfind("PK\x05\x06") : std::string::npos;
  std::string directory_start;
  if (end != std::string::npos && end + kEndRecord <= tail.size()) {
    const auto* record = reinterpret_cast<const unsigned char*>(tail.data() + end);
    std::uint64_t size = little_endian(record + 12, 4);
    std::uint64_t offset = little_endian(record + 16, 4);
    std::uint64_t entries = little_endian(record + 10, 2);
    // Archives past 4 GiB keep their numbers elsewhere; those are left to the extractor.
    bool large = offset == 0xFFFFFFFF || size == 0xFFFFFFFF;
    if (!large && offset + size > tail_start + end) {
      return refused("is truncated or damaged: its directory lies past its end");
    }
    if (!large && entries > 0) directory_start = read_at(platform, handle->get(), offset, 4);
    if (!large && entries > 0 && directory_start != std::string("PK\x01\x02", 4)) {
      return refused("is damaged: its directory is not where its end record says");
    }
  }
  handle->reset();  // only read
  if (end != std::string::npos) return Error::none();
  if (head == std::string("PK\x03\x04", 4)) {
    return refused("is truncated: it starts as a ZIP archive but its end is missing");
  }
  return refused("is not a ZIP archive");
}

RequestChecks::RequestChecks(Platform& platform)
    : platform_(platform), drive_(platform.current_drive()) {}

RequestChecks::RequestChecks(HostPlatform& platform)
    : RequestChecks(static_cast<Platform&>(platform)) {
  roots_ = drive_roots(platform);
}

std::string RequestChecks::home() const { return std::string(1, drive_) + ":\\KEL"; }

Error RequestChecks::refuse(std::string words, std::string_view subject, DosError code) {
  return Error::in_words(std::move(words), code, 0, subject);
}

Error RequestChecks::refuse_given(std::string_view role, std::string words, std::string_view given,
                                  std::string_view subject, DosError code) const {
  return refuse(refusal_words(roots_, role, std::move(words), given), subject, code);
}

std::string RequestChecks::seen_from(std::string_view directory, std::string_view path) const {
  DosPathParts parts = split_dos_path(path);
  if (parts.drive) {
    std::string_view base_drive = directory.substr(0, 1);
    if (parts.absolute || dos_upper(base_drive)[0] != *parts.drive) return std::string(path);
    path.remove_prefix(2);
  } else if (parts.absolute) {
    return std::string(directory.substr(0, 2)) + std::string(path);
  }
  std::string base(directory);
  if (base.back() != '\\') base += '\\';
  return base + std::string(path);
}

Result<std::string> RequestChecks::directory(std::string_view role, std::string_view given,
                                             std::string_view full) {
  DosPathParts parts = split_dos_path(full);
  char drive = parts.drive.value_or(drive_);
  if (!platform_.drive_exists(drive)) {
    return refuse(named(role, given, full) + " is on drive " + std::string(1, drive) +
                      ":, which is not mounted (kel drives lists the drives)",
                  full, DosError::invalid_drive);
  }
  Result<ResolvedPath> where = platform_.resolve(full);
  if (!where || !where->exists) {
    bool bad = !where && where.error() == DosError::bad_name;
    return refuse_given(
        role, named(role, given, full) + (bad ? " is not a valid DOS path" : " does not exist"),
        given, full, bad ? DosError::bad_name : DosError::path_not_found);
  }
  if (!where->is_directory) {
    return refuse(named(role, given, where->dos) + " is a file, not a directory", where->dos,
                  DosError::path_not_found);
  }
  return where->dos;
}

Result<std::string> RequestChecks::directory_on_current_drive(std::string_view role,
                                                              std::string_view given,
                                                              std::string_view full) {
  Result<std::string> found = directory(role, given, full);
  if (found && dos_upper((*found)[0]) != drive_) {
    return refuse(named(role, given, *found) + " is on drive " + found->substr(0, 2) +
                      ", but the program works in the current directory of the current drive " +
                      std::string(1, drive_) + ": (kel cd " + found->substr(0, 2) +
                      " makes that drive current)",
                  *found, DosError::not_same_device);
  }
  return found;
}

Status RequestChecks::file(std::string_view role, std::string_view full) {
  auto [directory, name] = split_last(full);
  if (has_wildcard(name)) {
    Result<std::vector<DirEntry>> entries = platform_.list_directory(directory, name);
    bool any = entries && std::any_of(entries->begin(), entries->end(),
                                      [](const DirEntry& e) { return !e.info.is_directory; });
    if (any) return Error::none();
    return refuse(std::string(role) + " " + std::string(full) + " matches no file", full,
                  DosError::file_not_found);
  }
  Result<ResolvedPath> where = platform_.resolve(full);
  if (!where || !where->exists) {
    // A path from the root is the word as given with the drive put before it.
    std::string_view given = full.size() > 2 && full[1] == ':' ? full.substr(2) : full;
    return refuse_given(role, std::string(role) + " " + std::string(full) + " does not exist",
                        given, full, DosError::file_not_found);
  }
  if (where->is_directory) {
    return refuse(std::string(role) + " " + where->dos + " is a directory, not a file", where->dos);
  }
  return Error::none();
}

Status RequestChecks::archive(std::string_view role, std::string_view full) {
  Status found = file(role, full);
  if (found.failed()) return found;
  Status whole = looks_like_whole_zip(platform_, full);
  if (!whole.failed()) return Error::none();
  return refuse(std::string(role) + " " + std::string(full) + " " + whole.message(), full,
                DosError::bad_format);
}

Result<std::string> RequestChecks::listed_directory(std::string_view role, std::string_view given) {
  if (given.size() < 3) {
    return refuse(std::string(role) + " " + quoted(given) +
                      " names no directory: give it from the root, such as " +
                      std::string(1, drive_) + ":\\ or " + std::string(1, drive_) + ":\\GAMES",
                  given, DosError::path_not_found);
  }
  char letter = dos_upper(given[0]);
  if (letter != drive_) {
    return refuse(std::string(role) + " " + std::string(given) + " is on drive " +
                      std::string(1, letter) +
                      ":, but the program takes it without its letter on the current drive " +
                      std::string(1, drive_) + ":",
                  given, DosError::not_same_device);
  }
  return directory(role, given, given);
}

Status RequestChecks::command_line(std::string_view line) {
  if (line.size() <= kLongestCommandLine) return Error::none();
  return refuse("the command line " + quoted(line) + " would be " + std::to_string(line.size()) +
                    " characters long; the program can run at most " +
                    std::to_string(kLongestCommandLine),
                line, DosError::bad_name);
}

Status RequestChecks::one_word(std::string_view role, std::string_view value) {
  if (value.find_first_of(" \t") == std::string_view::npos) return Error::none();
  return refuse(std::string(role) + " " + quoted(value) +
                    " holds a blank, which would split it into several arguments of the command "
                    "line it goes into",
                value, DosError::bad_name);
}

Status RequestChecks::plain_name(std::string_view role, std::string_view value) {
  if (value.empty()) return refuse(std::string(role) + " is empty", value, DosError::bad_name);
  if (value.find_first_of("\\/:") == std::string_view::npos) return Error::none();
  return refuse(
      std::string(role) + " " + quoted(value) + " must be a name alone, without drive or directory",
      value, DosError::bad_name);
}

Status RequestChecks::run_archive_form(const std::string& archive) {
  if (Status s = one_word("the archive name", archive); s.failed()) return s;
  if (Status s = plain_name("the archive name", archive); s.failed()) return s;
  std::size_t n = archive.size();
  bool form =
      n >= 3 && archive[n - 2] == '.' && archive[n - 1] != '.' && archive.find('.') == n - 2;
  if (!form) {
    std::string runs = archive.substr(0, n ? n - 1 : 0) + "exe";
    return refuse(
        "the archive name " + archive +
            " is not of the form NAME.X that the run program needs: it runs the name less "
            "its last character followed by \"exe\" (here " +
            runs + "), so GAME.Z runs GAME.exe",
        archive, DosError::bad_name);
  }
  return Error::none();
}

}  // namespace kel
