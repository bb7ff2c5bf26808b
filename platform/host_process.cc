// Starting a host program where the machine says it is, and learning why a start failed from the
// child through a pipe; DOS programs go to the emulator bridge.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/program_image.h"
#include "platform/host_platform.h"
#include "platform/owned_fd.h"

namespace kel {

namespace {

// Where a start failed, told by the child through a pipe that closes on a good exec.
void report_and_exit(int pipe_fd, int error) {
  ssize_t ignored = ::write(pipe_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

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
  if (emulator::is_dos_program(spec.program)) return run_dos_process(spec);

  std::vector<char*> argv;
  for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : spec.environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return dos_error_from_errno(errno);
  OwnedFd report_read(report[0]), report_write(report[1]);
  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    return error == EAGAIN || error == ENOMEM ? DosError::out_of_memory
                                              : dos_error_from_errno(error);
  }
  if (child == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (::chdir(here->host.c_str()) != 0) report_and_exit(report[1], errno);
    if (spec.stdin_handle && *spec.stdin_handle != 0 && ::dup2(*spec.stdin_handle, 0) < 0) {
      report_and_exit(report[1], errno);
    }
    if (spec.stdout_handle && *spec.stdout_handle != 1 && ::dup2(*spec.stdout_handle, 1) < 0) {
      report_and_exit(report[1], errno);
    }
    ::execve(spec.program.c_str(), argv.data(), envp.data());
    report_and_exit(report[1], errno);
  }
  report_write.reset();
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  report_read.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The program may have changed the current directories; they are in force from now on.
  Status reloaded = reload_state();
  if (got == static_cast<ssize_t>(sizeof error)) {
    if (error == ENOENT) return DosError::file_not_found;
    if (error == E2BIG) return DosError::out_of_memory;
    return dos_error_from_errno(error);
  }
  if (reloaded != DosError::none) return reloaded;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace kel
