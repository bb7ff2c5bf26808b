#include "platform/host_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host_platform.h"

namespace kel {

void ensure_standard_handles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

bool help_asked(int argc, char** argv, const char* help) {
  if (argc != 2 || std::string(argv[1]) != "--help") return false;
  std::fputs(help, stdout);
  return true;
}

int run_on_host_machine(const char* program_name, const std::function<int(Platform&)>& program) {
  ensure_standard_handles();
  std::string message;
  std::unique_ptr<HostPlatform> platform =
      HostPlatform::open(machine_folder_from_environment(), message);
  if (!platform) {
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
    return kNoMachineExit;
  }
  return program(*platform);
}

}  // namespace kel
