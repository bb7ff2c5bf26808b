// Making a machine and mapping its drives: the folders, the state file, and the launcher that
// starts the interpreter as C:\COMMAND.COM.
#include "platform/machine_setup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/owned_fd.h"
#include "emulator/emulator_settings.h"
#include "platform/dos_path.h"
#include "platform/host_error.h"
#include "platform/host_text_files.h"
#include "platform/machine_state.h"

namespace kel {

namespace {

Status make_folders(const std::string& path) {
  std::string built;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    built = path.substr(0, slash);
    if (!built.empty() && ::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) {
      return host_refusal("cannot make ", built, errno);
    }
    start = slash + 1;
  }
  return Error::none();
}

Result<std::string> absolute_folder(const std::string& path) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return host_refusal("cannot use ", path, errno);
  struct stat info;
  if (::stat(real, &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Error::in_words(path + " is not a folder", DosError::path_not_found, 0, path);
  }
  return std::string(real);
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Status write_text_file(const std::string& path, const std::string& text) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  bool written = fd.valid() &&
                 ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd.valid() && !fd.close()) written = false;
  if (!written) return host_refusal("cannot write ", path, errno);
  return Error::none();
}

// A file in the drive that starts the interpreter where it is built. A link would lead out of the
// drive, which the machine refuses to follow; a copy would lose the programs beside it.
Status write_launcher(const std::string& path, const std::string& interpreter) {
  std::string text = launcher_text(interpreter);
  ::unlink(path.c_str());
  Status written = write_text_file(path, text);
  if (written.failed()) return written;
  if (::chmod(path.c_str(), 0755) != 0)
    return host_refusal("cannot make ", path + " runnable", errno);
  return Error::none();
}

// The record of the interpreter in the machine folder, and the launcher's name in C:'s root.
constexpr const char* kInterpreterRecord = "interpreter";
constexpr const char* kLauncherName = "COMMAND.COM";
constexpr std::string_view kHostProgramsLine = "host-programs=no";

constexpr const char* kLauncherShell = "/bin/sh";
constexpr std::string_view kLauncherStart = "#!/bin/sh\nexec '";
constexpr std::string_view kLauncherEnd = "' \"$@\"\n";
// Longer than any launcher: a host path and its quoting.
constexpr std::size_t kLongestLauncher = 4 * PATH_MAX + 64;

bool is_empty_folder(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (!folder) return true;
  bool empty = true;
  while (dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(folder);
  return empty;
}

std::string letter_text(char letter) { return std::string(1, letter) + ":"; }

}  // namespace

Status create_machine(const std::string& folder, const std::string& interpreter,
                      bool into_non_empty_folder, bool host_programs) {
  Status made = make_folders(folder);
  if (made.failed()) return made;
  Result<std::string> absolute = absolute_folder(folder);
  if (!absolute) return absolute.error();
  MachineStore store(*absolute);
  if (store.exists()) {
    return Error::in_words("a machine exists already at " + *absolute, DosError::already_exists, 0,
                           *absolute);
  }
  if (!into_non_empty_folder && !is_empty_folder(*absolute)) {
    return Error::in_words(*absolute +
                               " is not empty; a machine goes into an empty folder (--force puts "
                               "it there all the same, beside what the folder holds)",
                           DosError::access_denied, 0, *absolute);
  }
  std::string drive_c = *absolute + "/c";
  made = make_folders(drive_c + "/KEL");
  if (made.failed()) return made;
  if (!interpreter.empty() && ::access(interpreter.c_str(), X_OK) == 0) {
    made = write_text_file(*absolute + "/" + kInterpreterRecord, interpreter + "\n");
    if (made.failed()) return made;
    made = write_launcher(drive_c + "/" + kLauncherName, interpreter);
    if (made.failed()) return made;
  }
  // The DOS emulator's settings for this machine's DOS programs, for the user to edit.
  std::string settings = *absolute + "/" + std::string(emulator::kMachineSettingsName);
  std::string settings_text = emulator::default_machine_settings_text();
  if (host_programs) {
    std::size_t at = settings_text.find(kHostProgramsLine);
    if (at != std::string::npos)
      settings_text.replace(at, kHostProgramsLine.size(), "host-programs=yes");
  }
  made = write_text_file(settings, settings_text);
  if (made.failed()) return made;
  MachineState state;
  state.current_drive = 'C';
  state.drives['C'] = Drive{drive_c, "\\"};
  return store.create(state);
}

std::string launcher_text(const std::string& interpreter) {
  return "#!" + std::string(kLauncherShell) + "\nexec " + shell_quoted(interpreter) + " \"$@\"\n";
}

std::optional<std::string> launched_interpreter(const std::string& host_path) {
  if (::access(host_path.c_str(), X_OK) != 0 || ::access(kLauncherShell, X_OK) != 0) {
    return std::nullopt;
  }
  // A FIFO in its place is no launcher, and is never waited on for a writer.
  OwnedFd fd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() <= kLongestLauncher) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.size() < kLauncherStart.size() + kLauncherEnd.size() ||
      text.compare(0, kLauncherStart.size(), kLauncherStart) != 0 ||
      text.compare(text.size() - kLauncherEnd.size(), kLauncherEnd.size(), kLauncherEnd) != 0) {
    return std::nullopt;
  }
  // Inside the quotes a quote is written as '\''; the text made again from the path found must
  // be the file's, so that nothing else is read as a launcher.
  std::string_view quoted(text);
  quoted = quoted.substr(kLauncherStart.size(),
                         text.size() - kLauncherStart.size() - kLauncherEnd.size());
  std::string interpreter;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted.compare(i, 4, "'\\''") == 0) {
      interpreter += '\'';
      i += 3;
    } else {
      interpreter += quoted[i];
    }
  }
  // A name without a slash the shell would look for on the host's search path.
  if (interpreter.find('/') == std::string::npos || launcher_text(interpreter) != text) {
    return std::nullopt;
  }
  return interpreter;
}

namespace {

// The host path of C:\COMMAND.COM, from the machine's state.
Result<std::string> launcher_path(const std::string& folder) {
  Result<MachineState> state = MachineStore(folder).load();
  if (!state) return state.error();
  auto c = state->drives.find('C');
  if (c == state->drives.end()) {
    return Error::in_words("the machine has no drive C:", DosError::invalid_drive);
  }
  return c->second.host_root + "/" + kLauncherName;
}

}  // namespace

std::optional<std::string> machine_interpreter(const std::string& folder) {
  Result<std::optional<std::string>> record =
      read_host_text(folder + "/" + kInterpreterRecord, PATH_MAX + 1);
  if (!record) return std::nullopt;
  if (const std::optional<std::string>& text = *record) {
    if (text->size() > 1 && text->back() == '\n' && text->front() == '/') {
      return text->substr(0, text->size() - 1);
    }
    return std::nullopt;
  }
  Result<std::string> launcher = launcher_path(folder);
  return launcher ? launched_interpreter(*launcher) : std::nullopt;
}

bool launcher_is_intact(const std::string& folder) {
  std::optional<std::string> interpreter = machine_interpreter(folder);
  Result<std::string> launcher = launcher_path(folder);
  if (!interpreter || !launcher) return false;
  std::optional<std::string> named = launched_interpreter(*launcher);
  return named && *named == *interpreter;
}

Status repair_launcher(const std::string& folder) {
  std::optional<std::string> interpreter = machine_interpreter(folder);
  if (!interpreter) {
    return Error::in_words("the machine at " + folder + " records no interpreter to start",
                           DosError::file_not_found, 0, folder);
  }
  Result<std::string> launcher = launcher_path(folder);
  if (!launcher) return launcher.error();
  return write_launcher(*launcher, *interpreter);
}

Status mount_drive(const std::string& folder, char letter, const std::string& host_folder,
                   bool replace) {
  letter = dos_upper(letter);
  if (letter < 'A' || letter > 'Z') {
    return Error::in_words(std::string("not a drive letter: ") + letter, DosError::invalid_drive);
  }
  Result<std::string> absolute = absolute_folder(host_folder);
  if (!absolute) return absolute.error();
  if (absolute->find_first_of("\t\n\r") != std::string::npos) {
    return Error::in_words("a drive folder may not hold a tab or a line end: " + *absolute,
                           DosError::bad_name, 0, *absolute);
  }
  MachineStore store(folder);
  MachineState state;
  return store.update(
      [&](MachineState& newest) -> Status {
        auto mounted = newest.drives.find(letter);
        if (mounted != newest.drives.end() && !replace) {
          return Error::in_words("drive " + letter_text(letter) + " is mounted already on " +
                                     mounted->second.host_root + " (--force replaces it)",
                                 DosError::already_exists);
        }
        newest.drives[letter] = Drive{*absolute, "\\"};
        return DosError::none;
      },
      state);
}

Status unmount_drive(const std::string& folder, char letter) {
  letter = dos_upper(letter);
  MachineStore store(folder);
  MachineState state;
  return store.update(
      [&](MachineState& newest) -> Status {
        if (newest.drives.count(letter) == 0) {
          return Error::in_words("drive " + letter_text(letter) + " is not mounted",
                                 DosError::invalid_drive);
        }
        if (newest.current_drive == letter) {
          return Error::in_words(
              "drive " + letter_text(letter) +
                  " is the current drive; make another one current first (kel cd D:)",
              DosError::current_directory);
        }
        newest.drives.erase(letter);
        return DosError::none;
      },
      state);
}

}  // namespace kel
