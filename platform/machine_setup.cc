#include "platform/machine_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/machine_state.h"

namespace kel {

namespace {

bool make_folders(const std::string& path, std::string& message) {
  std::string built;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    built = path.substr(0, slash);
    if (!built.empty() && ::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) {
      message = "cannot make " + built + ": " + std::strerror(errno);
      return false;
    }
    start = slash + 1;
  }
  return true;
}

bool absolute_folder(const std::string& path, std::string& absolute, std::string& message) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) {
    message = "cannot use " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (::stat(real, &info) != 0 || !S_ISDIR(info.st_mode)) {
    message = path + " is not a folder";
    return false;
  }
  absolute = real;
  return true;
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file in the drive that starts the interpreter where it is built. A link would lead out of the
// drive, which the machine refuses to follow; a copy would lose the programs beside it.
bool write_launcher(const std::string& path, const std::string& interpreter, std::string& message) {
  std::string text = "#!/bin/sh\nexec " + shell_quoted(interpreter) + " \"$@\"\n";
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  bool written =
      fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    message = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool create_machine(const std::string& folder, const std::string& interpreter,
                    std::string& message) {
  if (!make_folders(folder, message)) return false;
  std::string absolute;
  if (!absolute_folder(folder, absolute, message)) return false;
  MachineStore store(absolute);
  if (store.exists()) {
    message = "a machine exists already at " + absolute;
    return false;
  }
  std::string drive_c = absolute + "/c";
  if (!make_folders(drive_c + "/KEL", message)) return false;
  if (!interpreter.empty() && ::access(interpreter.c_str(), X_OK) == 0) {
    if (!write_launcher(drive_c + "/COMMAND.COM", interpreter, message)) return false;
  }
  MachineState state;
  state.current_drive = 'C';
  state.drives['C'] = Drive{drive_c, "\\"};
  return store.create(state, message);
}

bool mount_drive(const std::string& folder, char letter, const std::string& host_folder,
                 std::string& message) {
  letter = dos_upper(letter);
  if (letter < 'A' || letter > 'Z') {
    message = std::string("not a drive letter: ") + letter;
    return false;
  }
  std::string absolute;
  if (!absolute_folder(host_folder, absolute, message)) return false;
  if (absolute.find_first_of("\t\n\r") != std::string::npos) {
    message = "a drive folder may not hold a tab or a line end: " + absolute;
    return false;
  }
  MachineStore store(folder);
  MachineState state;
  Status done = store.update(
      [&](MachineState& newest) {
        newest.drives[letter] = Drive{absolute, "\\"};
        return DosError::none;
      },
      state, message);
  return done == DosError::none;
}

}  // namespace kel
