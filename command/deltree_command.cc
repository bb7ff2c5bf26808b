// DELTREE: directories deleted with everything in them, and files, each name or each match of a
// pattern after its own question (none with /Y), as DOS 6's DELTREE deletes them: attributes
// ignored, read-only files and all. It deletes only through the machine's calls, so it never
// leaves the machine's drives, and never enters a linked directory.
#include <optional>

#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/tree_names.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

std::string why(const Error& error) { return std::string(describe(error)); }

class Deltree {
 public:
  Deltree(CommandIo& io, bool ask) : io_(io), platform_(io.platform()), ask_(ask) {}

  // Every entry the name or pattern stands for; false once the input has ended on a question,
  // which answers no for the rest.
  bool delete_named(const std::string& argument) {
    std::string name = without_trailing_backslash(argument);
    std::optional<std::string> full = full_dos_name(platform_, name);
    if (full && full->size() <= 3) {
      refuse(name + ": the root directory of a drive cannot be deleted");
      return true;
    }
    // "D:", "." and ".." name a directory by where it stands, not by a name a listing holds.
    std::string last = split_last_name(name).name;
    if (full && (last.empty() || last == "." || last == "..")) name = *full;
    DirectoryAndName parts = split_last_name(name);
    Result<std::vector<DirEntry>> entries = platform_.list_directory(parts.directory, parts.name);
    if (!entries) {
      // A directory missing on the way: there is nothing there to delete.
      if (entries.error() != DosError::path_not_found)
        refuse("Cannot delete " + name + ": " + why(entries.error()));
      return true;
    }
    std::optional<std::string> directory = full_dos_name(platform_, parts.directory);
    for (const DirEntry& entry : *entries) {
      if (dos_device_name(entry.name)) continue;
      // A name is shown as given, each match of a pattern as the disk spells it.
      std::string path = has_wildcard(parts.name) ? join_dos(parts.directory, entry.name) : name;
      if (entry.info.is_directory && !entry.is_link && directory) {
        std::string full_path = join_dos(*directory, dos_upper(entry.name));
        if (std::optional<std::string> current = current_inside(full_path)) {
          refuse("Cannot delete " + path + ": " + *current + " is the current directory of drive " +
                 current->substr(0, 2));
          continue;
        }
      }
      if (ask_) {
        std::string question = entry.info.is_directory ? "Delete directory \"" + path +
                                                             "\" and all its subdirectories? [yn] "
                                                       : "Delete file \"" + path + "\"? [yn] ";
        std::optional<char> answer = ask_letter(io_, question, "YN");
        if (!answer) return false;
        if (*answer == 'N') continue;
      }
      io_.line("Deleting " + path + "...");
      delete_entry(path, entry);
    }
    return true;
  }

  int status() const { return status_; }

 private:
  void refuse(const std::string& message) {
    io_.line(message);
    status_ = kCommandFailed;
  }

  std::optional<std::string> current_inside(const std::string& full_path) {
    if (!currents_) currents_ = current_directories(platform_);
    for (const std::string& current : *currents_) {
      if (lies_within(current, full_path)) return current;
    }
    return std::nullopt;
  }

  // A link goes as an entry of its own, never entered; where the machine cannot remove one (a
  // link to a directory, or one that leads off the drive, which the machine will not touch) it
  // stays, and so does the directory that holds it.
  void delete_entry(const std::string& path, const DirEntry& entry) {
    if (entry.is_link) {
      Status deleted = platform_.delete_file(path);
      if (deleted != DosError::none) {
        refuse("Left the link " + path + ": the machine cannot remove it (" + why(deleted) + ")");
      }
      return;
    }
    // DELTREE ignores attributes: what is read-only is made writable first.
    if (entry.info.read_only) (void)platform_.set_read_only(path, false);
    if (!entry.info.is_directory) {
      Status deleted = platform_.delete_file(path);
      if (deleted != DosError::none) refuse("Cannot delete " + path + ": " + why(deleted));
      return;
    }
    Result<std::vector<DirEntry>> entries = platform_.list_directory(path, "*.*");
    if (!entries) {
      refuse("Cannot delete " + path + ": " + why(entries.error()));
      return;
    }
    for (const DirEntry& inner : *entries) delete_entry(join_dos(path, inner.name), inner);
    Status removed = platform_.remove_directory(path);
    if (removed != DosError::none) refuse("Cannot remove " + path + ": " + why(removed));
  }

  CommandIo& io_;
  Platform& platform_;
  bool ask_;
  int status_ = kCommandDone;
  std::optional<std::vector<std::string>> currents_;
};

}  // namespace

int deltree_command(CommandIo& io, const Arguments& arguments) {
  NamesAndSwitches split = split_switches(arguments);
  bool ask = true;
  for (const std::string& option : split.switches) {
    if (option != "/Y") return refuse(io, "Invalid switch - " + option);
    ask = false;
  }
  if (split.names.empty()) return refuse(io, "Required parameter missing");
  Deltree deltree(io, ask);
  for (const std::string& name : split.names) {
    if (!deltree.delete_named(name)) break;
  }
  return deltree.status();
}

}  // namespace kel
