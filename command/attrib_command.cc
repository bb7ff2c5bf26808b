// ATTRIB: shows the read-only, archive, system and hidden attributes of the files a name or a
// pattern picks, in DOS 6's columns, or sets and clears them; /S goes through the directories
// below. Unlike DIR and ERASE it sees hidden and system files, for it is how they are unhidden.
#include <optional>

#include "command/builtins.h"
#include "command/dos_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

// Deeper than DOS's 64-character paths reach; stops a directory link that leads back up.
constexpr int kDeepestDirectory = 32;
// The attribute letters stand in their columns, the path after them from this column on.
constexpr std::size_t kPathColumn = 11;

struct AttribRequest {
  std::optional<bool> read_only;
  DosAttributeChange change;
  bool subdirectories = false;
  std::optional<std::string> name;
};

bool changes_anything(const AttribRequest& request) {
  return request.read_only || request.change.archive || request.change.hidden ||
         request.change.system;
}

// "+R", "-a", or several glued ("+H+S"); false for anything else.
bool take_attributes(std::string_view text, AttribRequest& request) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (std::size_t at = 0; at < text.size(); at += 2) {
    if (text[at] != '+' && text[at] != '-') return false;
    bool on = text[at] == '+';
    switch (dos_upper(text[at + 1])) {
      case 'R':
        request.read_only = on;
        break;
      case 'A':
        request.change.archive = on;
        break;
      case 'S':
        request.change.system = on;
        break;
      case 'H':
        request.change.hidden = on;
        break;
      default:
        return false;
    }
  }
  return true;
}

// Reads the switches, alone or glued after a name ("*.*/S"); gives DOS's words for what it cannot
// read.
std::optional<std::string> read_request(const Arguments& arguments, AttribRequest& request) {
  for (const std::string& argument : arguments) {
    std::size_t slash = argument.find('/');
    std::string word = argument.substr(0, slash);
    if (word.starts_with('+') || word.starts_with('-')) {
      if (!take_attributes(word, request)) return "Parameter format not correct - " + word;
    } else if (!word.empty()) {
      if (request.name) return "Too many parameters - " + word;
      request.name = word;
    }
    while (slash != std::string::npos) {
      std::size_t next = argument.find('/', slash + 1);
      std::string flag = argument.substr(slash, next - slash);
      if (dos_upper(flag) != "/S") return "Invalid switch - " + flag;
      request.subdirectories = true;
      slash = next;
    }
  }
  return std::nullopt;
}

// "A  SHR     C:\DIR\FILE.TXT": each letter in its own column, blank where it is off.
std::string attribute_line(const DosAttributes& attributes, bool read_only,
                           const std::string& path) {
  std::string line(kPathColumn, ' ');
  if (attributes.archive) line[0] = 'A';
  if (attributes.system) line[3] = 'S';
  if (attributes.hidden) line[4] = 'H';
  if (read_only) line[5] = 'R';
  return line + path;
}

class AttribWalk {
 public:
  AttribWalk(CommandIo& io, const AttribRequest& request)
      : io_(io), platform_(io.platform()), request_(request) {}

  // Shows or changes the entries of the directory (a full DOS path) that the pattern picks, and
  // with /S those of every directory below it.
  void visit(const std::string& directory, const std::string& pattern, int depth = 0) {
    Result<std::vector<DirEntry>> entries = platform_.list_directory(directory, pattern);
    if (!entries) {
      failed_ = true;
      (void)refuse_with(io_, "Cannot read " + directory, entries.error());
      return;
    }
    // A directory is picked only by its own name, never by a pattern.
    bool directories_too = !has_wildcard(pattern);
    for (const DirEntry& entry : *entries) {
      if (entry.info.is_directory && !directories_too) continue;
      // A host file that bears a device's name cannot be reached in DOS.
      if (dos_device_name(entry.name)) continue;
      ++found_;
      act(join_dos(directory, entry.name), entry.info);
    }
    if (!request_.subdirectories || depth >= kDeepestDirectory) return;
    Result<std::vector<DirEntry>> below = platform_.list_directory(directory, "*.*");
    if (!below) return;
    for (const DirEntry& entry : *below) {
      if (entry.info.is_directory) visit(join_dos(directory, entry.name), pattern, depth + 1);
    }
  }

  std::uint64_t found() const { return found_; }
  bool failed() const { return failed_; }

 private:
  void act(const std::string& path, const FileInfo& info) {
    if (changes_anything(request_)) {
      change(path, info);
      return;
    }
    Result<DosAttributes> attributes = platform_.dos_attributes(path);
    if (!attributes) {
      failed_ = true;
      (void)refuse_with(io_, "Cannot read the attributes of " + path, attributes.error());
      return;
    }
    io_.line(attribute_line(*attributes, info.read_only, path));
  }

  void change(const std::string& path, const FileInfo& info) {
    // A host folder without its write permission takes no new files, which DOS's read-only
    // directory still does: a directory is not made read-only here.
    if (request_.read_only == true && info.is_directory) {
      failed_ = true;
      (void)refuse(io_, "Cannot make " + path + " read-only: it is a directory");
      return;
    }
    const DosAttributeChange& wanted = request_.change;
    if (wanted.archive || wanted.hidden || wanted.system) {
      Status changed = platform_.set_dos_attributes(path, wanted);
      if (changed != DosError::none) {
        failed_ = true;
        (void)refuse_with(io_, "Cannot change the attributes of " + path, changed);
        return;
      }
    }
    if (request_.read_only && *request_.read_only != info.read_only) {
      Status changed = platform_.set_read_only(path, *request_.read_only);
      if (changed != DosError::none) {
        failed_ = true;
        (void)refuse_with(io_, "Cannot change the attributes of " + path, changed);
      }
    }
  }

  CommandIo& io_;
  Platform& platform_;
  const AttribRequest& request_;
  std::uint64_t found_ = 0;
  bool failed_ = false;
};

}  // namespace

int attrib_command(CommandIo& io, const Arguments& arguments) {
  AttribRequest request;
  if (std::optional<std::string> wrong = read_request(arguments, request)) {
    return refuse(io, *wrong);
  }
  Platform& platform = io.platform();
  std::string named = request.name.value_or("");
  DirectoryAndName parts = split_last_name(named);
  std::string pattern = parts.name;
  // A directory named by "." or "..", or with a backslash after it, stands for its files.
  if (pattern.empty() || pattern == "." || pattern == "..") {
    parts.directory = named;
    pattern = "*.*";
  }
  DosPathParts spelled = split_dos_path(parts.directory);
  if (spelled.drive && !platform.drive_exists(*spelled.drive)) {
    return refuse(io, "Invalid drive specification");
  }
  Result<ResolvedPath> place = platform.resolve(parts.directory);
  if (!place || !place->exists || !place->is_directory) {
    return refuse(io, "Path not found - " + (named.empty() ? "*.*" : dos_upper(named)));
  }
  AttribWalk walk(io, request);
  walk.visit(place->dos, pattern);
  if (walk.found() == 0)
    return refuse(io, "File not found - " + (named.empty() ? "*.*" : dos_upper(named)));
  return walk.failed() ? kCommandFailed : kCommandDone;
}

}  // namespace kel
