// The sandbox a program of unknown origin runs in: a file system that holds only the folders it
// is given and what the host needs to run it (its program tree, read only), a /dev of the few
// devices every program may have, and a network, processes and host name of its own. Built on
// bubblewrap, which the kernel's namespaces let any user run; a link that leads out of the given
// folders finds nothing there, whatever the program follows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kel::sandbox {

struct Confinement {
  std::vector<std::string> writable;  // host folders it may read and write (a machine's drives)
  std::string working_folder;
  // A window: the display's socket, its authority file and the memory it shares with the
  // display. With sound too, the sound devices and the sound server's socket.
  bool window = false;
  bool sound = false;
  std::vector<std::string> environment;  // NAME=value: where the display and sound server are
};

// The sandbox's own program, found on the search path the environment gives; nothing when the
// host has none.
std::optional<std::string> find_sandbox_program(const std::vector<std::string>& environment);

// The argument vector that runs argv (argv[0] the program's host path) in the sandbox that
// sandbox_program builds.
std::vector<std::string> confined_argv(const std::string& sandbox_program,
                                       const Confinement& confinement,
                                       const std::vector<std::string>& argv);

// Whether the sandbox's own complaint opens this output: the sandbox could not be built here
// (no namespaces for this user, a folder that cannot be bound).
bool is_sandbox_complaint(const std::string& output);

// The Debian package that brings the sandbox's program.
inline constexpr const char* kSandboxPackage = "bubblewrap";

}  // namespace kel::sandbox
