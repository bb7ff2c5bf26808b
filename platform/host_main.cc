#include "platform/host_main.h"

#include <cstdio>
#include <string>

#include "platform/host_platform.h"

namespace kel {

int run_on_host_machine(const char* program_name, const std::function<int(Platform&)>& program) {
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
