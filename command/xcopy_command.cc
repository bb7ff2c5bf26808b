// XCOPY: a file, a pattern or a directory copied, with /S its subdirectories too, into the
// directories the copies need, as DOS 6's XCOPY copies: the source's files are all read first
// (so a copy inside its own tree cannot feed itself), then copied one by one and shown, and the
// exit code, which is the errorlevel, tells how it went.
#include <ctime>
#include <optional>
#include <set>

#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/file_copy.h"
#include "command/tree_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

// XCOPY's exit codes.
constexpr int kCopied = 0;
constexpr int kNoFiles = 1;
constexpr int kStopped = 2;
constexpr int kCannotStart = 4;
constexpr int kWriteFailed = 5;

struct XcopyRequest {
  std::string source;
  std::optional<std::string> target;
  bool subdirectories = false;                // /S
  bool empty_ones = false;                    // /E
  bool ask_each = false;                      // /P
  std::optional<bool> ask_to_replace;         // /-Y or /Y
  std::optional<std::int64_t> changed_since;  // /D:date, the start of that day
};

// "/D:mm-dd-yy", with "-", "." or "/" between and two or four digits of the year, as DOS writes
// dates in the United States: the start of that day on the host's clock.
std::optional<std::int64_t> start_of_day(const std::string& text) {
  int month = 0, day = 0, year = 0;
  char first = 0, second = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c%d%n", &month, &first, &day, &second, &year, &used) != 5 ||
      static_cast<std::size_t>(used) != text.size()) {
    return std::nullopt;
  }
  auto separator = [](char c) { return c == '-' || c == '.' || c == '/'; };
  if (!separator(first) || !separator(second)) return std::nullopt;
  if (year < 80) year += 2000;
  if (year < 100) year += 1900;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1980 || year > 2099) {
    return std::nullopt;
  }
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_isdst = -1;
  std::time_t start = std::mktime(&when);
  if (start == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(start);
}

// Why the arguments cannot be read, in DOS's words, if they cannot.
std::optional<std::string> read_request(const Arguments& arguments, XcopyRequest& request) {
  NamesAndSwitches split = split_switches(arguments);
  for (const std::string& option : split.switches) {
    if (option == "/S") {
      request.subdirectories = true;
    } else if (option == "/E") {
      request.empty_ones = true;
    } else if (option == "/P") {
      request.ask_each = true;
    } else if (option == "/Y") {
      request.ask_to_replace = false;
    } else if (option == "/-Y") {
      request.ask_to_replace = true;
    } else if (option.compare(0, 3, "/D:") == 0) {
      request.changed_since = start_of_day(option.substr(3));
      if (!request.changed_since) return "Invalid date";
    } else if (option != "/V") {  // a host copy has nothing to verify
      return "Invalid switch - " + option;
    }
  }
  // /E copies the empty subdirectories of those /S copies; alone it stands for both.
  if (request.empty_ones) request.subdirectories = true;
  if (split.names.empty() || split.names.size() > 2) return "Invalid number of parameters";
  request.source = split.names[0];
  if (split.names.size() == 2) request.target = split.names[1];
  return std::nullopt;
}

// One thing the source holds, by its place below the source directory ("SUB\A.TXT").
struct SourceEntry {
  std::string relative;
  bool directory = false;  // a directory made even without files (/E)
};

// The files of the directory that match, then, with /S, those of each subdirectory in turn, as
// DOS walks a tree. A linked directory is never entered, and a link whose file lies outside the
// machine's drives is passed over: neither is part of the drive.
Status collect(Platform& platform, const XcopyRequest& request, const std::string& directory,
               const std::string& relative, const std::string& pattern,
               std::vector<SourceEntry>& found, std::string& unread) {
  Result<std::vector<DirEntry>> entries = platform.list_directory(directory, "*.*");
  if (!entries) {
    unread = directory;
    return entries.error();
  }
  std::vector<std::string> subdirectories;
  for (const DirEntry& entry : *entries) {
    if (dos_device_name(entry.name)) continue;  // no DOS program could reach it
    if (entry.info.is_directory) {
      if (!entry.is_link) subdirectories.push_back(entry.name);
      continue;
    }
    if (!dos_wildcard_match(pattern, entry.name)) continue;
    if (entry.is_link && !platform.resolve(join_dos(directory, entry.name))) continue;
    if (request.changed_since && entry.info.modified < *request.changed_since) continue;
    found.push_back({join_dos(relative, entry.name), false});
  }
  if (!request.subdirectories) return DosError::none;
  for (const std::string& name : subdirectories) {
    std::string below = join_dos(relative, name);
    if (request.empty_ones) found.push_back({below, true});
    Status read =
        collect(platform, request, join_dos(directory, name), below, pattern, found, unread);
    if (read != DosError::none) return read;
  }
  return DosError::none;
}

enum class TargetKind { directory, by_pattern, file };

struct Target {
  TargetKind kind = TargetKind::directory;
  std::string directory;  // where the copies go (directory and by_pattern)
  std::string name;       // the pattern of by_pattern, the whole path of file
};

// Where a file of the source goes.
std::string target_of(const Target& target, const std::string& relative) {
  switch (target.kind) {
    case TargetKind::directory:
      return join_dos(target.directory, relative);
    case TargetKind::by_pattern: {
      DirectoryAndName parts = split_last_name(relative);
      return join_dos(join_dos(target.directory, parts.directory),
                      name_by_pattern(target.name, parts.name));
    }
    case TargetKind::file:
      return target.name;
  }
  return target.name;
}

std::string files_copied(int copied) {
  std::string count = std::to_string(copied);
  // DOS right-aligns the count in nine places.
  if (count.size() < 9) count.insert(0, 9 - count.size(), ' ');
  return count + " File(s) copied";
}

int stop(CommandIo& io, std::string_view message, int code) {
  io.line(message);
  return code;
}

class Xcopy {
 public:
  Xcopy(CommandIo& io, const XcopyRequest& request, bool in_batch, bool& broken)
      : io_(io),
        platform_(io.platform()),
        request_(request),
        broken_(broken),
        // DOS 6.22's XCOPY asks before it replaces a file unless /Y says otherwise, but not in a
        // batch file, where it replaces files as the earlier versions did.
        question_(io, request.ask_to_replace.value_or(!in_batch)) {}

  int run() {
    if (int found = find_source(); found != kCopied) return found;
    if (int chosen = choose_target(); chosen != kCopied) return chosen;
    io_.line("Reading source file(s)...");
    std::vector<SourceEntry> entries;
    std::string unread;
    Status read = collect(platform_, request_, source_directory_, "", pattern_, entries, unread);
    if (read != DosError::none) {
      return stop(io_, "Cannot read " + shown(unread) + ": " + describe_error(read), kCannotStart);
    }
    if (entries.empty()) {
      io_.line("File not found - " + request_.source);
      io_.line(files_copied(0));
      return kNoFiles;
    }
    int code = copy_all(entries);
    io_.line(files_copied(copied_));
    return code;
  }

 private:
  static std::string describe_error(const Error& error) { return std::string(describe(error)); }

  std::string shown(const std::string& path) {
    Result<ResolvedPath> place = platform_.resolve(path);
    return place ? place->dos : path;
  }

  // The source directory and the pattern of the files taken from it.
  int find_source() {
    std::string source = without_trailing_backslash(request_.source);
    Result<ResolvedPath> place = platform_.resolve(source);
    if (!place && place.error() == DosError::invalid_drive) {
      return stop(io_, "Invalid drive specification", kCannotStart);
    }
    if (place && place->exists && place->is_directory) {
      source_directory_ = source;
      pattern_ = "*.*";
      several_ = true;
      return kCopied;
    }
    DirectoryAndName parts = split_last_name(source);
    Result<ResolvedPath> directory = platform_.resolve(parts.directory);
    if (!directory || !directory->exists || !directory->is_directory) {
      return stop(io_, "Invalid path", kCannotStart);
    }
    source_directory_ = parts.directory;
    pattern_ = parts.name;
    several_ = has_wildcard(pattern_) || request_.subdirectories;
    return kCopied;
  }

  // Into a directory (named by a trailing backslash, an existing directory, a bare drive or the
  // answer D), onto names a pattern makes, or onto one file.
  int choose_target() {
    std::string given = request_.target.value_or("");
    bool named_directory = given.empty() || given.back() == '\\' || is_bare_drive(given);
    std::string path = without_trailing_backslash(given);
    Result<ResolvedPath> place = platform_.resolve(path);
    if (!place && place.error() == DosError::invalid_drive) {
      return stop(io_, "Invalid drive specification", kCannotStart);
    }
    DirectoryAndName parts = split_last_name(path);
    if (!named_directory && has_wildcard(parts.name)) {
      target_ = {TargetKind::by_pattern, parts.directory, parts.name};
    } else if (named_directory || (place && place->exists && place->is_directory)) {
      target_ = {TargetKind::directory, path, ""};
    } else if ((place && place->exists) || !several_) {
      target_ = {TargetKind::file, "", path};
    } else {
      target_ = {TargetKind::file, "", path};
      if (int cyclic = refuse_cycle(path); cyclic != kCopied) return cyclic;
      std::optional<char> answer =
          ask_letter(io_,
                     "Does " + given +
                         " specify a file name\r\nor directory name on the target\r\n"
                         "(F = file, D = directory)?",
                     "FD");
      if (!answer) return kStopped;
      if (*answer == 'D') target_ = {TargetKind::directory, path, ""};
    }
    if (target_.kind == TargetKind::file) return kCopied;
    return refuse_cycle(target_.directory);
  }

  // With /S a target inside the source's tree would be copied into itself; without it, the
  // source's own directory would take its files onto themselves.
  int refuse_cycle(const std::string& target_directory) {
    std::optional<std::string> from = full_dos_name(platform_, source_directory_);
    std::optional<std::string> to = full_dos_name(platform_, target_directory);
    if (!from || !to) return kCopied;
    if (request_.subdirectories && lies_within(*to, *from)) {
      return stop(io_, "Cannot perform a cyclic copy", kCannotStart);
    }
    if (*to == *from && target_.kind == TargetKind::directory) {
      io_.line("File cannot be copied onto itself");
      io_.line(files_copied(0));
      return kCannotStart;
    }
    return kCopied;
  }

  // The directory a copy goes into, made with those on the way once.
  Status make_place(const std::string& directory) {
    if (directory.empty() || made_.count(directory)) return DosError::none;
    Status made = make_directories(platform_, directory);
    if (made == DosError::none) made_.insert(directory);
    return made;
  }

  int copy_all(const std::vector<SourceEntry>& entries) {
    for (const SourceEntry& entry : entries) {
      if (platform_.break_pressed()) {
        broken_ = true;
        return kStopped;
      }
      std::string to = target_of(target_, entry.relative);
      if (entry.directory) {
        if (target_.kind == TargetKind::file) continue;
        if (make_place(to) != DosError::none) {
          return stop(io_, "Unable to create directory - " + to, kCannotStart);
        }
        continue;
      }
      std::string from = join_dos(source_directory_, entry.relative);
      if (request_.ask_each) {
        std::optional<char> answer = ask_letter(io_, from + " (Y/N)?", "YN");
        if (!answer) return kStopped;
        if (*answer == 'N') continue;
      }
      std::string directory = split_last_name(to).directory;
      if (make_place(directory) != DosError::none) {
        return stop(io_, "Unable to create directory - " + directory, kCannotStart);
      }
      std::optional<std::string> from_name = full_dos_name(platform_, from);
      std::optional<std::string> to_name = full_dos_name(platform_, to);
      if (from_name && from_name == to_name) {
        return stop(io_, "File cannot be copied onto itself", kCannotStart);
      }
      // A file this XCOPY wrote itself (several onto one name) is replaced unasked.
      bool ours = to_name && written_.count(*to_name);
      if (!ours && !question_.may_replace(to)) continue;
      Status done = copy_file(platform_, {from}, to, false);
      if (done != DosError::none) {
        (void)refuse_with(io_, "Cannot copy " + from + " to " + to, done);
        return kWriteFailed;
      }
      if (!request_.ask_each) io_.line(from);
      if (to_name) written_.insert(*to_name);
      ++copied_;
    }
    return kCopied;
  }

  CommandIo& io_;
  Platform& platform_;
  const XcopyRequest& request_;
  bool& broken_;
  ReplaceQuestion question_;
  std::string source_directory_;  // as given, "" for the current directory
  std::string pattern_;
  bool several_ = false;  // the source may stand for more than one file
  Target target_;
  std::set<std::string> made_;
  std::set<std::string> written_;
  int copied_ = 0;
};

}  // namespace

int xcopy_command(CommandIo& io, const Arguments& arguments, bool in_batch, bool& broken) {
  XcopyRequest request;
  if (std::optional<std::string> wrong = read_request(arguments, request)) {
    return stop(io, *wrong, kCannotStart);
  }
  return Xcopy(io, request, in_batch, broken).run();
}

}  // namespace kel
