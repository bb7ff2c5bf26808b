// Starting a host program where the machine says it is, and learning why a start failed from the
// host's spawn; DOS programs go to the emulator bridge, the machine's launcher starts the
// machine's interpreter, and no other host program than the suite's own starts unless the
// machine's owner allows it. With the process's facts: its environment, its program's folder,
// its open-file limit and the host's search path.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/exec_vector.h"
#include "emulator/program_image.h"
#include "platform/host_files.h"
#include "platform/host_main.h"
#include "platform/host_platform.h"
#include "platform/machine_setup.h"
#include "platform/program_rules.h"
#include "platform/spawned_program.h"

namespace kel {

namespace {

// What a started program gets: the machine's current directory, the standard handles the
// ProcessSpec names, and the signals that the caller ignores or notes back in their default state.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0, or the host's error.
  int prepare(const std::string& directory, const ProcessSpec& spec) {
    sigset_t defaults;
    ::sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) ::sigaddset(&defaults, signal);
    if (int error = ::posix_spawnattr_setsigdefault(&attributes, &defaults)) return error;
    if (int error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF)) return error;
    if (int error = ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str())) {
      return error;
    }
    if (spec.stdin_handle && *spec.stdin_handle != 0) {
      if (int error = ::posix_spawn_file_actions_adddup2(&actions, *spec.stdin_handle, 0)) {
        return error;
      }
    }
    if (spec.stdout_handle && *spec.stdout_handle != 1) {
      if (int error = ::posix_spawn_file_actions_adddup2(&actions, *spec.stdout_handle, 1)) {
        return error;
      }
    }
    return 0;
  }
};

// A press of the interrupt key while the interpreter notes them.
volatile sig_atomic_t break_seen = 0;

void note_break(int) { break_seen = 1; }

// While a program runs, the interrupt key is the program's: the noting stops, and comes back
// when it has ended.
class BreakKeysForProgram {
 public:
  BreakKeysForProgram() {
    if (::sigaction(SIGINT, nullptr, &noting_) != 0 || noting_.sa_handler != note_break) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    active_ = ::sigaction(SIGINT, &ignore, nullptr) == 0;
  }
  ~BreakKeysForProgram() {
    if (active_) ::sigaction(SIGINT, &noting_, nullptr);
  }
  BreakKeysForProgram(const BreakKeysForProgram&) = delete;
  BreakKeysForProgram& operator=(const BreakKeysForProgram&) = delete;

 private:
  struct sigaction noting_ {};
  bool active_ = false;
};

// The arguments as the start takes them; the interpreter started in the launcher's place gets
// them as the launcher's exec would hand them on.
std::vector<char*> spawn_arguments(const std::vector<std::string>& arguments,
                                   std::optional<std::string>& launched) {
  std::vector<char*> argv = exec_vector(arguments);
  if (launched && arguments.empty()) {
    argv.insert(argv.begin(), launched->data());
  } else if (launched) {
    argv[0] = launched->data();
  }
  return argv;
}

}  // namespace

void HostPlatform::set_break_ignored(bool ignored) {
  ::signal(SIGINT, ignored ? SIG_IGN : SIG_DFL);
  ::signal(SIGQUIT, ignored ? SIG_IGN : SIG_DFL);
}

void HostPlatform::note_break_keys() {
  struct sigaction action {};
  action.sa_handler = note_break;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a read the key interrupts goes on
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGQUIT, SIG_IGN);
}

bool HostPlatform::break_pressed() {
  if (!break_seen) return false;
  break_seen = 0;
  return true;
}

Result<int> HostPlatform::run_process(const ProcessSpec& spec) {
  Result<ResolvedPath> here = resolve("");
  if (!here) return here.error();
  if (!here->exists) return DosError::path_not_found;
  BreakKeysForProgram program_keys;
  // The machine's launcher always starts the machine's interpreter, whatever the file holds
  // now: a program or an archive may have written over it, and it is never run.
  std::optional<std::string> launched;
  if (is_machine_launcher(state_, spec.program)) {
    launched = machine_interpreter(store_.folder());
    if (!launched) {
      tell_about_program(spec.program,
                         "the machine records no interpreter for its launcher (kel doctor "
                         "--repair writes it back)");
      return Error::from_host(DosError::file_not_found, 0, spec.program);
    }
  } else if (emulator::is_dos_program(spec.program)) {
    return run_dos_process(spec);
  } else if (!is_suite_program(spec.program) && !host_programs_allowed(store_.folder())) {
    // Batch files and programs come out of archives: what they name on the host (a shell, the
    // controller, a tool on the search path) is never started for them.
    if (lies_on_drive(state_, spec.program)) {
      tell_about_program(spec.program,
                         "not a DOS program: a host program on the machine's drives is not "
                         "started (host-programs=yes under [kel] in the machine's emulator.conf "
                         "allows it)");
    }
    return host_program_refused(spec.program);
  }

  std::vector<char*> argv = spawn_arguments(spec.argv, launched);
  std::string starter = std::string(kStarterVariable) + "=" + std::to_string(::getpid());
  std::vector<char*> envp = spawn_environment(spec.environment, starter);

  // Started without a copy of this process (posix_spawn shares its memory until the exec), which
  // spares copying and tearing down the caller's pages on every command line; a start that
  // failed comes back as the host's error.
  SpawnSetup setup;
  int error = setup.prepare(here->host, spec);
  pid_t child = -1;
  if (error == 0) {
    error = ::posix_spawn(&child, launched ? launched->c_str() : spec.program.c_str(),
                          &setup.actions, &setup.attributes, argv.data(), envp.data());
  }
  int status = 0;
  while (error == 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The program may have changed the current directories; they are in force from now on.
  Status reloaded = reload_state();
  if (error != 0) {
    DosError code = error == ENOENT  ? DosError::file_not_found
                    : error == E2BIG ? DosError::out_of_memory
                                     : dos_error_from_errno(error);
    return Error::from_host(code, error, spec.program);
  }
  if (reloaded != DosError::none) return reloaded;
  return exit_status_of(status);
}

std::vector<std::string> HostPlatform::environment() { return host_environment(); }

std::vector<std::string> host_environment() {
  std::vector<std::string> entries;
  for (char** entry = ::environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::string HostPlatform::program_directory() { return host_program_directory(); }

std::size_t HostPlatform::open_files_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::string host_program_directory() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/'));
}

std::optional<std::string> HostPlatform::find_host_program(std::string_view name) {
  const char* search = std::getenv("PATH");
  std::string path = search ? search : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(start, end - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + std::string(name);
    struct stat info;
    if (host_stat(candidate, info) && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace kel
