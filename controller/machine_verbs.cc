#include <cstdio>
#include <string>

#include "controller/verbs.h"
#include "platform/dos_path.h"
#include "platform/host_platform.h"
#include "platform/machine_setup.h"

namespace kel {

namespace {

std::unique_ptr<HostPlatform> open_machine(std::string& message) {
  return HostPlatform::open(machine_folder_from_environment(), message);
}

std::string describe_path_refusal(DosError error, const std::string& path) {
  switch (error) {
    case DosError::invalid_drive:
      return "drive does not exist: " + path;
    case DosError::bad_name:
      return "not a valid DOS path: " + path;
    case DosError::access_denied:
      return "access denied: " + path;
    default:
      return "directory does not exist: " + path;
  }
}

int init(const Arguments& arguments) {
  if (arguments.size() > 1) return fail("init takes at most one folder");
  std::string folder = arguments.empty() ? machine_folder_from_environment() : arguments[0];
  // The interpreter is built and installed beside this program.
  std::string interpreter = host_program_directory() + "/command";
  std::string message;
  if (!create_machine(folder, interpreter, message)) return fail(message);
  std::printf("made a machine at %s with drive C: and C:\\KEL\n", folder.c_str());
  return 0;
}

int mount(const Arguments& arguments) {
  if (arguments.size() != 2) return fail("usage: kel mount LETTER HOSTFOLDER");
  std::string letter = arguments[0];
  if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
  if (letter.size() != 1) return fail("not a drive letter: " + arguments[0]);
  std::string message;
  if (!open_machine(message)) return fail(message);
  if (!mount_drive(machine_folder_from_environment(), letter[0], arguments[1], message)) {
    return fail(message);
  }
  std::printf("%c: is %s\n", dos_upper(letter[0]), arguments[1].c_str());
  return 0;
}

int cd(const Arguments& arguments) {
  if (arguments.size() != 1) return fail("usage: kel cd DOSPATH");
  std::string message;
  std::unique_ptr<HostPlatform> platform = open_machine(message);
  if (!platform) return fail(message);
  const std::string& path = arguments[0];
  DosPathParts parts = split_dos_path(path);
  if (parts.drive && !platform->drive_exists(*parts.drive)) {
    return fail(describe_path_refusal(DosError::invalid_drive, path));
  }
  if (parts.absolute || !parts.parts.empty()) {
    Status changed = platform->change_directory(path);
    if (changed == DosError::device_error) return fail(platform->state_problem());
    if (changed != DosError::none) return fail(describe_path_refusal(changed, path));
  }
  if (parts.drive) {
    Status switched = platform->set_current_drive(*parts.drive);
    if (switched != DosError::none) return fail(platform->state_problem());
  }
  return 0;
}

int pwd(const Arguments& arguments) {
  if (!arguments.empty()) return fail("pwd takes no arguments");
  std::string message;
  std::unique_ptr<HostPlatform> platform = open_machine(message);
  if (!platform) return fail(message);
  char drive = platform->current_drive();
  std::printf("%c:%s\n", drive, platform->current_directory(drive)->c_str());
  return 0;
}

int where(const Arguments& arguments) {
  if (arguments.size() != 1) return fail("usage: kel where DOSPATH");
  std::string message;
  std::unique_ptr<HostPlatform> platform = open_machine(message);
  if (!platform) return fail(message);
  Result<ResolvedPath> path = platform->resolve(arguments[0]);
  if (!path) return fail(describe_path_refusal(path.error(), arguments[0]));
  std::printf("%s\n", path->host.c_str());
  return 0;
}

}  // namespace

int fail(const std::string& message) {
  std::fprintf(stderr, "kel: %s\n", message.c_str());
  return kRefused;
}

const std::vector<Verb>& machine_verbs() {
  static const std::vector<Verb> verbs = {
      {"init", "kel init [FOLDER]",
       "Makes a new machine in FOLDER (default: $KEL_MACHINE, else ~/.kel/machine) with drive C:\n"
       "rooted at FOLDER/c, the home directory C:\\KEL and the interpreter as C:\\COMMAND.COM.\n",
       init},
      {"mount", "kel mount LETTER HOSTFOLDER",
       "Maps drive LETTER: onto an existing host folder, its current directory at the root.\n",
       mount},
      {"cd", "kel cd DOSPATH",
       "Changes a drive's current directory. A path with a drive letter also makes that drive\n"
       "current, so \"kel cd C:\\KEL\" makes \\KEL current on C: and C: the current drive.\n",
       cd},
      {"pwd", "kel pwd", "Prints the current drive and its current directory, such as C:\\KEL.\n",
       pwd},
      {"where", "kel where DOSPATH", "Prints the host path that a DOS path stands for.\n", where},
  };
  return verbs;
}

}  // namespace kel
