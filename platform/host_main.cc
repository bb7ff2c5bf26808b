// What each program's main shares: standard handles made safe, the time zone named, --help and
// --version, and the machine named by the environment opened and handed to the program.
#include "platform/host_main.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host_platform.h"
#include "base/owned_fd.h"

namespace kel {

void settle_time_zone() { ::setenv("TZ", ":/etc/localtime", 0); }

void ensure_standard_handles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    OwnedFd opened(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
    // The lowest free number is the missing one itself: the new descriptor stays as it is.
    if (opened.get() == fd) (void)opened.release();
    if (opened.valid()) ::dup2(opened.get(), fd);
  }
}

bool help_asked(int argc, char** argv, const char* help) {
  if (argc != 2) return false;
  std::string asked = argv[1];
  if (asked == "--version") {
    std::printf("%s %s\n", program_file_name(argv[0]).c_str(), kVersion);
    return true;
  }
  if (asked != "--help") return false;
  std::fputs(help, stdout);
  return true;
}

std::string program_file_name(const char* argv0) {
  std::string path = argv0 ? argv0 : "";
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool die_with_starter() {
  const char* named = std::getenv(kStarterVariable);
  if (!named) return true;
  char* end = nullptr;
  long starter = std::strtol(named, &end, 10);
  ::unsetenv(kStarterVariable);
  if (end == named || *end != '\0' || starter <= 1) return true;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == starter) return true;
  // Started by another program that passed the variable on: that one's end is not ours. Only
  // a starter that is gone already, before the death signal was asked for, ends this one.
  return !(::kill(static_cast<pid_t>(starter), 0) != 0 && errno == ESRCH);
}

int run_on_host_machine(const char* program_name, const std::function<int(Platform&)>& program) {
  ensure_standard_handles();
  if (!die_with_starter()) return kStarterGoneExit;
  Result<std::unique_ptr<HostPlatform>> platform =
      HostPlatform::open(machine_folder_from_environment());
  if (!platform) {
    std::fprintf(stderr, "%s: %s\n", program_name, platform.error().message().c_str());
    return kNoMachineExit;
  }
  return program(**platform);
}

}  // namespace kel
