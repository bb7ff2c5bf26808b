// DIR as DOS 6 shows it: the volume and directory lines, "." and ".." in a subdirectory, the
// entry columns, the file and byte counts and the bytes free; /W, /P, /S, /B, /L, /O and /A
// (read by dir_options.h).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

#include "command/builtins.h"
#include "command/dir_options.h"
#include "command/dos_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

// The rows a screen holds above the line the pause message takes.
constexpr int kLinesPerPage = 23;
constexpr std::size_t kWideColumn = 16;
constexpr std::size_t kWideRow = 80;
// Deeper than DOS's 64-character paths reach; stops a directory link that leads back up.
constexpr int kDeepestDirectory = 32;

struct Totals {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string right(std::string_view text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

std::string left(std::string_view text, std::size_t width) {
  return std::string(text) + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// "05-31-94   6:22a", the date and time columns of an entry.
std::string date_and_time(std::int64_t modified) {
  std::time_t when = static_cast<std::time_t>(modified);
  std::tm local{};
  if (!localtime_r(&when, &local)) return "";
  int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d  %2d:%02d%c", local.tm_mon + 1, local.tm_mday,
                local.tm_year % 100, hour, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
  return text;
}

// "COMMAND  COM" for an 8.3 name; a longer host name stands whole, as it is used.
std::string name_columns(std::string_view name) {
  std::size_t dot = name.find('.');
  bool one_dot = dot == std::string_view::npos || name.find('.', dot + 1) == std::string_view::npos;
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (dot == 0 || !one_dot || base.size() > 8 || extension.size() > 3) return left(name, 12);
  return left(base, 8) + " " + left(extension, 3);
}

std::string entry_line(const DirEntry& entry) {
  std::string size =
      entry.info.is_directory ? " " + left("<DIR>", 13) : right(grouped(entry.info.size), 14);
  return name_columns(entry.name) + size + " " + date_and_time(entry.info.modified);
}

std::string count_line(const Totals& totals) {
  return right(grouped(totals.entries), 9) + " file(s) " + right(grouped(totals.bytes), 14) +
         " bytes";
}

// Whether a pattern matches the "." and ".." entries: one made of wildcards alone.
bool matches_dot_entries(std::string_view pattern) {
  return pattern.find_first_not_of("*?.") == std::string_view::npos;
}

// Writes the listing's lines, with the pause of /P after each screenful.
class Listing {
 public:
  Listing(CommandIo& io, const DirOptions& options) : io_(io), options_(options) {}

  // False once the break key ended the listing at a pause.
  bool line(std::string_view text) {
    if (stopped_) return false;
    if (options_.paged && lines_ == kLinesPerPage) {
      io_.write("Press any key to continue . . . ");
      bool broken = wait_for_key(io_);
      io_.line("");
      if (broken) {
        stopped_ = true;
        return false;
      }
      lines_ = 0;
      if (!continuing_.empty()) {
        io_.line("(continuing " + continuing_ + ")");
        ++lines_;
      }
    }
    io_.line(text);
    ++lines_;
    return true;
  }
  void set_directory(std::string directory) { continuing_ = std::move(directory); }
  bool stopped() const { return stopped_; }

 private:
  CommandIo& io_;
  const DirOptions& options_;
  std::string continuing_;
  int lines_ = 0;
  bool stopped_ = false;
};

class DirectoryLister {
 public:
  DirectoryLister(CommandIo& io, const DirOptions& options)
      : platform_(io.platform()), options_(options), out_(io, options) {}

  // Lists the directory (a full DOS path) and, with /S, those below it; gives what it found.
  Totals list(const std::string& directory, const std::string& pattern, int depth = 0) {
    Totals found;
    Result<std::vector<DirEntry>> entries = platform_.list_directory(directory, pattern);
    if (!entries) return found;
    std::vector<DirEntry> shown;
    bool root = directory.size() == 3;
    if (!root && matches_dot_entries(pattern)) {
      for (const char* dots : {".", ".."}) {
        DirEntry entry{dots, {}};
        Result<FileInfo> info = platform_.file_info(join_dos(directory, dots));
        if (info) entry.info = *info;
        entry.info.is_directory = true;
        shown.push_back(entry);
      }
    }
    std::vector<DirEntry> chosen;
    for (DirEntry& entry : *entries) {
      if (options_.directories && entry.info.is_directory != *options_.directories) continue;
      if (options_.read_only && entry.info.read_only != *options_.read_only) continue;
      if (!listed(attributes(directory, entry))) continue;
      chosen.push_back(std::move(entry));
    }
    sort_dir_entries(chosen, options_.order);
    // "." and ".." have no attributes but the directory's.
    if (options_.directories == false || options_.read_only == true ||
        !listed(DosAttributes{false, false, false})) {
      shown.clear();
    }
    shown.insert(shown.end(), chosen.begin(), chosen.end());
    if (!shown.empty()) write_section(directory, shown, found);
    if (options_.subdirectories && depth < kDeepestDirectory && !out_.stopped()) {
      Result<std::vector<DirEntry>> below = platform_.list_directory(directory, "*.*");
      if (below) {
        for (const DirEntry& entry : *below) {
          if (!entry.info.is_directory || out_.stopped()) continue;
          // A hidden directory is gone into only where hidden entries are listed.
          if (!options_.every_attribute && !listed(attributes(directory, entry))) continue;
          Totals deeper = list(join_dos(directory, entry.name), pattern, depth + 1);
          found.entries += deeper.entries;
          found.bytes += deeper.bytes;
        }
      }
    }
    return found;
  }

  Listing& out() { return out_; }

 private:
  DosAttributes attributes(const std::string& directory, const DirEntry& entry) {
    Result<DosAttributes> found = platform_.dos_attributes(join_dos(directory, entry.name));
    return found ? *found : DosAttributes{};
  }

  // Whether the /A letters let an entry of these attributes be listed; without /A, as DOS's
  // search, hidden and system entries are not.
  bool listed(const DosAttributes& attributes) const {
    if (!options_.every_attribute) return !attributes.hidden && !attributes.system;
    return (!options_.hidden || attributes.hidden == *options_.hidden) &&
           (!options_.system || attributes.system == *options_.system) &&
           (!options_.archive || attributes.archive == *options_.archive);
  }

  void write_section(const std::string& directory, const std::vector<DirEntry>& entries,
                     Totals& found) {
    if (!options_.bare) {
      if (options_.subdirectories || sections_ == 0) {
        if (sections_ > 0) out_.line("");
        out_.line(" Directory of " + directory);
        out_.line("");
      }
      out_.set_directory(directory);
    }
    ++sections_;
    Totals here;
    std::string row;
    for (const DirEntry& entry : entries) {
      ++here.entries;
      if (!entry.info.is_directory) here.bytes += entry.info.size;
      std::string name = options_.lower ? lower(entry.name) : entry.name;
      if (options_.bare) {
        if (entry.name == "." || entry.name == "..") {
          --here.entries;
          continue;
        }
        std::string path = options_.subdirectories ? join_dos(directory, entry.name) : entry.name;
        out_.line(options_.lower ? lower(path) : path);
      } else if (options_.wide) {
        std::string cell = entry.info.is_directory ? "[" + name + "]" : name;
        std::size_t width = (cell.size() / kWideColumn + 1) * kWideColumn;
        if (!row.empty() && row.size() + cell.size() > kWideRow) {
          out_.line(trimmed(row));
          row.clear();
        }
        row += left(cell, width);
      } else {
        DirEntry lowered = entry;
        lowered.name = name;
        out_.line(entry_line(lowered));
      }
    }
    if (!row.empty()) out_.line(trimmed(row));
    if (!options_.bare && options_.subdirectories) out_.line(count_line(here));
    found.entries += here.entries;
    found.bytes += here.bytes;
  }

  static std::string lower(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  static std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  Platform& platform_;
  const DirOptions& options_;
  Listing out_;
  int sections_ = 0;
};

}  // namespace

int dir_command(CommandIo& io, const Arguments& arguments) {
  DirOptions options;
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    std::optional<std::string> bad = take_dir_switches(argument, options, paths);
    if (bad) return refuse(io, "Invalid switch - " + *bad);
  }
  if (paths.size() > 1) return refuse(io, "Too many parameters - " + paths[1]);
  Platform& platform = io.platform();

  std::string named = paths.empty() ? "" : paths[0];
  std::string directory = named;
  std::string pattern = "*.*";
  Result<ResolvedPath> whole = platform.resolve(named);
  if (!named.empty() && !(whole && whole->exists && whole->is_directory)) {
    DirectoryAndName parts = split_last_name(named);
    directory = parts.directory;
    pattern = parts.name.empty() ? "*.*" : parts.name;
    // "DIR GAME" is "DIR GAME.*", as in DOS.
    if (pattern.find('.') == std::string::npos) pattern += ".*";
  }
  DosPathParts spelled = split_dos_path(directory);
  if (spelled.drive && !platform.drive_exists(*spelled.drive)) {
    return refuse(io, "Invalid drive specification");
  }
  Result<ResolvedPath> place = platform.resolve(directory);
  if (!place || !place->exists || !place->is_directory) return refuse(io, "Path not found");

  DirectoryLister lister(io, options);
  if (!options.bare) {
    lister.out().line("");
    lister.out().line(std::string(" Volume in drive ") + place->drive + " has no label");
  }
  Totals found = lister.list(place->dos, pattern);
  if (lister.out().stopped()) return kCommandDone;
  if (found.entries == 0) {
    if (!options.bare) lister.out().line(" Directory of " + place->dos);
    if (!options.bare) lister.out().line("");
    lister.out().line("File not found");
    return kCommandFailed;
  }
  if (options.bare) return kCommandDone;
  if (options.subdirectories) {
    lister.out().line("");
    lister.out().line("Total files listed:");
  }
  lister.out().line(count_line(found));
  Result<std::uint64_t> free = platform.free_space(place->dos);
  if (free) lister.out().line(right(grouped(*free), 32) + " bytes free");
  return kCommandDone;
}

}  // namespace kel
