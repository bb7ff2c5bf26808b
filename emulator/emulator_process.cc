// The emulator's process: started with its output into a log, waited for, stopped on time.
#include "emulator/emulator_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "emulator/host_files.h"

namespace kel::emulator {

namespace {

// While the emulator runs, the break keys are its own: this process ignores them, as a shell
// does while a command runs, and gets its own handling back afterwards.
class BreakKeysLeftToChild {
 public:
  BreakKeysLeftToChild() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_interrupt_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~BreakKeysLeftToChild() {
    ::sigaction(SIGINT, &old_interrupt_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  BreakKeysLeftToChild(const BreakKeysLeftToChild&) = delete;
  BreakKeysLeftToChild& operator=(const BreakKeysLeftToChild&) = delete;

 private:
  struct sigaction old_interrupt_ {};
  struct sigaction old_quit_ {};
};

[[noreturn]] void report_and_exit(int pipe_fd, int error) {
  ssize_t ignored = ::write(pipe_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

void sleep_briefly() {
  struct timespec pause = {0, 5 * 1000 * 1000};
  ::nanosleep(&pause, nullptr);
}

// Waits until the child ends, or until the deadline when there is one; true when it ended.
bool wait_until(pid_t child, int& status,
                std::optional<std::chrono::steady_clock::time_point> deadline) {
  while (true) {
    pid_t done = ::waitpid(child, &status, deadline ? WNOHANG : 0);
    if (done == child) return true;
    if (done < 0 && errno != EINTR) return true;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
    if (deadline) sleep_briefly();
  }
}

// The emulator's settings can be changed from inside it (its CONFIG tool), and some of them open
// network connections (a serial port as a modem, IPX). In a network of its own, with only a
// loopback that is down, nothing it opens reaches past its own process. The maps keep the
// user's ids, so its files stay the user's. Where the host allows no such namespaces the
// emulator runs in the host's network.
struct NetworkIsolation {
  std::string uid_map, gid_map;
  NetworkIsolation()
      : uid_map(std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1"),
        gid_map(std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1") {}

  // In the child, before the emulator starts: only calls that are safe after a fork.
  void enter() const {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return;
    write_once("/proc/self/setgroups", "deny");
    write_once("/proc/self/uid_map", uid_map.c_str());
    write_once("/proc/self/gid_map", gid_map.c_str());
  }

 private:
  static void write_once(const char* path, const char* text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t ignored = ::write(fd, text, ::strlen(text));
    (void)ignored;
    ::close(fd);
  }
};

}  // namespace

EmulatorEnd run_emulator(const EmulatorStart& start) {
  EmulatorEnd end;
  std::vector<char*> argv;
  for (const std::string& arg : start.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : start.environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);

  OwnedFd log(::open(start.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  OwnedFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int report[2];
  if (!log.valid() || !nothing.valid() || ::pipe2(report, O_CLOEXEC) != 0) {
    end.start_error = errno;
    return end;
  }
  OwnedFd report_read(report[0]), report_write(report[1]);
  BreakKeysLeftToChild break_keys;
  NetworkIsolation isolation;
  pid_t parent = ::getpid();
  pid_t child = ::fork();
  if (child < 0) {
    end.start_error = errno;
    return end;
  }
  if (child == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // The emulator does not outlive the process that waits for it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    isolation.enter();
    if (::chdir(start.working_folder.c_str()) != 0) report_and_exit(report[1], errno);
    if (::dup2(nothing.get(), 0) < 0 || ::dup2(log.get(), 1) < 0 || ::dup2(log.get(), 2) < 0) {
      report_and_exit(report[1], errno);
    }
    ::execve(start.program.c_str(), argv.data(), envp.data());
    report_and_exit(report[1], errno);
  }
  report_write = OwnedFd();
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);

  int status = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (start.timeout_seconds > 0) {
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(start.timeout_seconds);
  }
  if (!wait_until(child, status, deadline)) {
    // It starts with a wait in which it does not heed SIGTERM, so SIGKILL follows soon.
    end.timed_out = true;
    ::kill(child, SIGTERM);
    if (!wait_until(child, status, std::chrono::steady_clock::now() + std::chrono::seconds(2))) {
      ::kill(child, SIGKILL);
      wait_until(child, status, std::nullopt);
    }
  }
  if (got == static_cast<ssize_t>(sizeof error)) {
    end.start_error = error;
    return end;
  }
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

}  // namespace kel::emulator
