// The emulator's process: started with its output into a log, watched through a pipe only it
// holds open, killed with its parent.
#include "emulator/emulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/exec_vector.h"
#include "emulator/ending_signals.h"

namespace kel::emulator {

namespace {

[[noreturn]] void report_and_exit(int pipe_fd, int error) {
  ssize_t ignored = ::write(pipe_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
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
    // OwnedFd's close is a bare system call, as safe after the fork as the open.
    OwnedFd file(::open(path, O_WRONLY | O_CLOEXEC));
    if (!file.valid()) return;
    ssize_t ignored = ::write(file.get(), text, ::strlen(text));
    (void)ignored;
  }
};

}  // namespace

EmulatorProcess::EmulatorProcess(const EmulatorStart& start)
    : ends_as_exit_code_(start.ends_as_exit_code) {
  std::vector<char*> argv = exec_vector(start.argv);
  std::vector<char*> envp = exec_vector(start.environment);

  OwnedFd log(::open(start.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  OwnedFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int report[2];
  int alive[2];
  if (!log.valid() || !nothing.valid() || ::pipe2(report, O_CLOEXEC) != 0) {
    start_error_ = errno;
    return;
  }
  OwnedFd report_read(report[0]), report_write(report[1]);
  if (::pipe2(alive, O_CLOEXEC) != 0) {
    start_error_ = errno;
    return;
  }
  ended_ = OwnedFd(alive[0]);
  OwnedFd alive_write(alive[1]);
  NetworkIsolation isolation;
  pid_t parent = ::getpid();
  child_ = ::fork();
  if (child_ < 0) {
    start_error_ = errno;
    return;
  }
  if (child_ == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // The terminal's keys are the interpreter's; and the emulator never outlives it, not even
    // when it is killed outright.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (start.own_network) isolation.enter();
    if (::chdir(start.working_folder.c_str()) != 0) report_and_exit(report[1], errno);
    if (::dup2(nothing.get(), 0) < 0 || ::dup2(log.get(), 1) < 0 || ::dup2(log.get(), 2) < 0 ||
        ::fcntl(alive[1], F_SETFD, 0) != 0) {
      report_and_exit(report[1], errno);
    }
    ::execve(start.program.c_str(), argv.data(), envp.data());
    report_and_exit(report[1], errno);
  }
  // The group is set on both sides, so a signal to it finds the emulator however soon it is sent.
  ::setpgid(child_, child_);
  kill_on_ending_signal(child_);
  report_write = OwnedFd();
  alive_write = OwnedFd();
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    start_error_ = error;
    reap(false);
  }
}

EmulatorProcess::~EmulatorProcess() { reap(true); }

bool EmulatorProcess::ended() const {
  if (reaped_ || child_ <= 0) return true;
  struct pollfd watch = {ended_.get(), POLLIN, 0};
  return ::poll(&watch, 1, 0) > 0;
}

// The emulator's process group, which it leads: a sandbox around it and the emulator inside
// both take the signal.
void EmulatorProcess::pause() {
  if (!reaped_ && child_ > 0) ::kill(-child_, SIGSTOP);
}

void EmulatorProcess::resume() {
  if (!reaped_ && child_ > 0) ::kill(-child_, SIGCONT);
}

EmulatorEnd EmulatorProcess::stop() { return reap(true); }

EmulatorEnd EmulatorProcess::wait() { return reap(false); }

EmulatorEnd EmulatorProcess::reap(bool kill_first) {
  if (reaped_ || child_ <= 0) return end_;
  if (kill_first) {
    ::kill(-child_, SIGKILL);
    ::kill(child_, SIGKILL);
  }
  forget_child_on_ending_signal(child_);
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (WIFEXITED(status)) end_.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  constexpr int kSignalled = 128;
  if (ends_as_exit_code_ && end_.exit_status > kSignalled && end_.exit_status < kSignalled + 65) {
    end_.signal = end_.exit_status - kSignalled;
    end_.exit_status = 0;
  }
  return end_;
}

}  // namespace kel::emulator
