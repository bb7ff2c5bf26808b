// The verbs that set a machine up and move around in it: init, mount, unmount, drives, mkdir,
// cd, pwd and where.
#include <cstdio>
#include <optional>
#include <string>

#include "controller/host_paths.h"
#include "controller/verbs.h"
#include "platform/dos_path.h"
#include "platform/host_main.h"
#include "platform/host_platform.h"
#include "platform/machine_setup.h"
#include "platform/machine_state.h"

namespace kel {

namespace {

Result<std::unique_ptr<HostPlatform>> open_machine() {
  return HostPlatform::open(machine_folder_from_environment());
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

const SwitchTable kInitSwitches = {
    {{"--force", nullptr, "makes the machine in a folder that holds something already"},
     {"--host-programs", nullptr, "lets command lines start host programs too"}}};
const SwitchTable kMountSwitches = {
    {{"--force", nullptr, "replaces a drive that is mounted already"}}};
const SwitchTable kNoSwitches;

int init(const Arguments& given) {
  Result<SwitchesRead> read = read_switches("init", given, kInitSwitches);
  if (!read) return fail(read.error());
  const Arguments& arguments = read->operands;
  bool force = read->has("--force"), host_programs = read->has("--host-programs");
  if (arguments.size() > 1) return fail("usage: kel init [--force] [--host-programs] [FOLDER]");
  std::string folder = arguments.empty() ? machine_folder_from_environment() : arguments[0];
  // The interpreter is built and installed beside this program.
  std::string interpreter = host_program_directory() + "/" + kInterpreterProgram;
  Status made = create_machine(folder, interpreter, force, host_programs);
  if (made.failed()) return fail(made);
  std::printf("made a machine at %s with drive C: and C:\\KEL\n", folder.c_str());
  DosEmulatorStatus emulator = dos_emulator_status(host_environment());
  if (emulator.emulator) {
    std::printf("DOS programs run in %s\n", emulator.emulator->c_str());
  } else {
    std::fprintf(stderr, "kel: DOS programs cannot run yet: %s\n",
                 emulator.emulator.error().message().c_str());
  }
  return 0;
}

// A drive letter, with or without its colon.
std::optional<char> drive_letter(const std::string& text) {
  std::string letter = text;
  if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
  char upper = letter.size() == 1 ? dos_upper(letter[0]) : '\0';
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  return upper;
}

int mount(const Arguments& given) {
  Result<SwitchesRead> read = read_switches("mount", given, kMountSwitches);
  if (!read) return fail(read.error());
  const Arguments& arguments = read->operands;
  bool force = read->has("--force");
  if (arguments.size() != 2) return fail("usage: kel mount [--force] LETTER HOSTFOLDER");
  std::optional<char> letter = drive_letter(arguments[0]);
  if (!letter) return fail("not a drive letter: " + arguments[0]);
  Result<std::unique_ptr<HostPlatform>> machine = open_machine();
  if (!machine) return fail_without_machine(machine.error());
  Status mounted = mount_drive(machine_folder_from_environment(), *letter, arguments[1], force);
  if (mounted.failed()) return fail(mounted);
  std::printf("%c: is %s\n", *letter, arguments[1].c_str());
  return 0;
}

int unmount(const Arguments& given) {
  Result<SwitchesRead> read = read_switches("unmount", given, kNoSwitches);
  if (!read) return fail(read.error());
  const Arguments& arguments = read->operands;
  if (arguments.size() != 1) return fail("usage: kel unmount LETTER");
  std::optional<char> letter = drive_letter(arguments[0]);
  if (!letter) return fail("not a drive letter: " + arguments[0]);
  Result<std::unique_ptr<HostPlatform>> machine = open_machine();
  if (!machine) return fail_without_machine(machine.error());
  Status unmounted = unmount_drive(machine_folder_from_environment(), *letter);
  if (unmounted.failed()) return fail(unmounted);
  std::printf("%c: is no longer mounted; its folder stays as it is\n", *letter);
  return 0;
}

int drives(const Arguments& given) {
  Result<SwitchesRead> read = read_switches("drives", given, kNoSwitches);
  if (!read) return fail(read.error());
  const Arguments& arguments = read->operands;
  if (!arguments.empty()) return fail("drives takes no arguments");
  Result<std::unique_ptr<HostPlatform>> platform = open_machine();
  if (!platform) return fail_without_machine(platform.error());
  Result<MachineState> loaded = (*platform)->store().load();
  if (!loaded) return fail(loaded.error());
  const MachineState& state = *loaded;
  for (const auto& [letter, drive] : state.drives) {
    std::printf("%c: %s, at %s%s\n", letter, drive.host_root.c_str(),
                drive.current_directory.c_str(),
                letter == state.current_drive ? " (the current drive)" : "");
  }
  return 0;
}

// Opens the machine for a verb on one DOS path; a drive the path names must be one of it.
Result<std::unique_ptr<HostPlatform>> open_for_path(const std::string& path) {
  Result<std::unique_ptr<HostPlatform>> platform = open_machine();
  if (!platform) return platform;
  DosPathParts parts = split_dos_path(path);
  if (parts.drive && !(*platform)->drive_exists(*parts.drive)) {
    return Error::in_words(describe_path_refusal(DosError::invalid_drive, path),
                           DosError::invalid_drive, 0, path);
  }
  return platform;
}

// A drive the path names that is not the machine's is refused; a machine that cannot be opened
// is its own failure.
int fail_for_path(const Error& error) {
  return error == DosError::invalid_drive ? fail(error) : fail_without_machine(error);
}

int mkdir(const Arguments& given) {
  Result<SwitchesRead> read = read_switches("mkdir", given, kNoSwitches);
  if (!read) return fail(read.error());
  const Arguments& arguments = read->operands;
  if (arguments.size() != 1) return fail("usage: kel mkdir DOSPATH");
  const std::string& path = arguments[0];
  Result<std::unique_ptr<HostPlatform>> opened = open_for_path(path);
  if (!opened) return fail_for_path(opened.error());
  std::unique_ptr<HostPlatform> platform = std::move(*opened);
  Status made = platform->make_directory(path);
  if (made == DosError::already_exists) return fail("exists already: " + path);
  if (made != DosError::none) {
    return fail(refusal_words(drive_roots(*platform), "", describe_path_refusal(made, path), path));
  }
  return 0;
}

int cd(const Arguments& given) {
  Result<SwitchesRead> read = read_switches("cd", given, kNoSwitches);
  if (!read) return fail(read.error());
  const Arguments& arguments = read->operands;
  if (arguments.size() != 1) return fail("usage: kel cd DOSPATH");
  const std::string& path = arguments[0];
  Result<std::unique_ptr<HostPlatform>> opened = open_for_path(path);
  if (!opened) return fail_for_path(opened.error());
  std::unique_ptr<HostPlatform> platform = std::move(*opened);
  DosPathParts parts = split_dos_path(path);
  if (parts.absolute || !parts.parts.empty()) {
    Status changed = platform->change_directory(path);
    if (changed == DosError::device_error) return fail(changed);
    if (changed != DosError::none) {
      return fail(
          refusal_words(drive_roots(*platform), "", describe_path_refusal(changed, path), path));
    }
  }
  if (parts.drive) {
    Status switched = platform->set_current_drive(*parts.drive);
    if (switched != DosError::none) return fail(switched);
  }
  return 0;
}

int pwd(const Arguments& given) {
  Result<SwitchesRead> read = read_switches("pwd", given, kNoSwitches);
  if (!read) return fail(read.error());
  const Arguments& arguments = read->operands;
  if (!arguments.empty()) return fail("pwd takes no arguments");
  Result<std::unique_ptr<HostPlatform>> opened = open_machine();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<HostPlatform> platform = std::move(*opened);
  char drive = platform->current_drive();
  std::printf("%c:%s\n", drive, platform->current_directory(drive)->c_str());
  return 0;
}

int where(const Arguments& given) {
  Result<SwitchesRead> read = read_switches("where", given, kNoSwitches);
  if (!read) return fail(read.error());
  const Arguments& arguments = read->operands;
  if (arguments.size() != 1) return fail("usage: kel where DOSPATH");
  Result<std::unique_ptr<HostPlatform>> opened = open_machine();
  if (!opened) return fail_without_machine(opened.error());
  std::unique_ptr<HostPlatform> platform = std::move(*opened);
  Result<ResolvedPath> path = platform->resolve(arguments[0]);
  if (!path) return fail(describe_path_refusal(path.error(), arguments[0]));
  if (path->device) {
    return fail(arguments[0] + " is the DOS device " + *path->device + ", not a host file");
  }
  std::printf("%s\n", path->host.c_str());
  return 0;
}

}  // namespace

int fail(const std::string& message) {
  std::fprintf(stderr, "kel: %s\n", message.c_str());
  return kRefused;
}

int fail(const Error& error) { return fail(error.message()); }

int fail_archive(const Error& error) {
  (void)fail(error);
  return error == DosError::file_not_found ? kNotFound : kRefused;
}

int fail_without_machine(const Error& error) {
  (void)fail(error);
  return kNoMachineExit;
}

const std::vector<Verb>& machine_verbs() {
  static const std::vector<Verb> verbs = {
      {"init", "kel init [--force] [--host-programs] [FOLDER]",
       "Makes a new machine in FOLDER (default: $KEL_MACHINE, else ~/.kel/machine) with drive C:\n"
       "rooted at FOLDER/c, the home directory C:\\KEL and the interpreter as C:\\COMMAND.COM.\n"
       "A folder that holds anything is refused unless --force is given. Command lines and\n"
       "batch files start built-ins, DOS programs (in the emulator) and the suite's own\n"
       "programs, nothing else of the host; --host-programs lets host programs start too,\n"
       "on the drives and on the host's search path (host-programs=yes in its emulator.conf).\n",
       init, &kInitSwitches},
      {"mount", "kel mount [--force] LETTER HOSTFOLDER",
       "Maps drive LETTER: onto an existing host folder, its current directory at the root. A\n"
       "letter that is mounted already is refused unless --force is given.\n",
       mount, &kMountSwitches},
      {"unmount", "kel unmount LETTER",
       "Takes drive LETTER: away from the machine; its host folder stays as it is. The current\n"
       "drive cannot be unmounted.\n",
       unmount},
      {"drives", "kel drives",
       "Prints each drive of the machine: its letter, its host folder and its current directory.\n",
       drives},
      {"mkdir", "kel mkdir DOSPATH",
       "Makes a directory in the machine, as the interpreter's md does.\n", mkdir},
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
