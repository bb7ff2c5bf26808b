// The environment and the exit status of a host program the machine layer starts.
#include "platform/spawned_program.h"

#include <sys/wait.h>

#include <cstring>

#include "platform/host_main.h"

namespace kel {

std::vector<char*> spawn_environment(const std::vector<std::string>& environment,
                                     std::string& starter) {
  std::vector<char*> envp;
  for (const std::string& entry : environment) {
    if (!entry.starts_with(kStarterVariable) || entry[std::strlen(kStarterVariable)] != '=') {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
  }
  envp.push_back(starter.data());
  envp.push_back(nullptr);
  return envp;
}

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 255;
}

}  // namespace kel
