// Starting a host program in its own process group beside this one, and ending the group.
#include "platform/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/exec_vector.h"
#include "platform/host_error.h"
#include "platform/host_main.h"
#include "platform/spawned_program.h"

namespace kel {

namespace {

void pause_milliseconds(int milliseconds) {
  struct timespec pause {
    0, milliseconds * 1000000L
  };
  ::nanosleep(&pause, nullptr);
}

}  // namespace

Result<BackgroundProcess> BackgroundProcess::start(const BackgroundStart& start) {
  if (start.argv.empty()) return Error::in_words("no program to start", DosError::file_not_found);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  std::string output = start.output_path.empty() ? "/dev/null" : start.output_path;
  sigset_t defaults;
  ::sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) ::sigaddset(&defaults, signal);
  int error = ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (error == 0) error = ::posix_spawnattr_setpgroup(&attributes, 0);
  if (error == 0) {
    error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  if (error == 0) {
    error = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (error == 0) {
    error = ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (error == 0 && start.pass_fd >= 0) {
    error = ::posix_spawn_file_actions_adddup2(&actions, start.pass_fd, 3);
  }
  std::vector<char*> argv = exec_vector(start.argv);
  // A program of the suite started so ends when this process ends, as the machine's do.
  std::string starter = std::string(kStarterVariable) + "=" + std::to_string(::getpid());
  std::vector<char*> envp = spawn_environment(start.environment, starter);
  pid_t pid = -1;
  if (error == 0) {
    error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  }
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return host_error(error, start.argv[0]);
  return BackgroundProcess(pid);
}

BackgroundProcess::BackgroundProcess(BackgroundProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

BackgroundProcess& BackgroundProcess::operator=(BackgroundProcess&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
  }
  return *this;
}

void BackgroundProcess::reap(int wait_status) {
  status_ = exit_status_of(wait_status);
  pid_ = -1;
}

bool BackgroundProcess::running() {
  if (pid_ < 0) return false;
  int wait_status = 0;
  pid_t got = ::waitpid(pid_, &wait_status, WNOHANG);
  if (got == pid_) reap(wait_status);
  return pid_ >= 0;
}

bool BackgroundProcess::wait_for(int milliseconds) {
  for (int waited = 0; running(); waited += 10) {
    if (waited >= milliseconds) return false;
    pause_milliseconds(10);
  }
  return true;
}

void BackgroundProcess::end() {
  if (!running()) return;
  // The group is the one it was started in: it and what it started, nothing else.
  ::kill(-pid_, SIGTERM);
  if (wait_for(2000)) return;
  ::kill(-pid_, SIGKILL);
  int wait_status = 0;
  while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
  }
  reap(wait_status);
}

}  // namespace kel
