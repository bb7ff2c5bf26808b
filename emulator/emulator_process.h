// Starts the emulator as a host process and waits for it, with a time limit that stops it when
// the program inside runs too long, and the break keys left to the emulator while it runs.
#pragma once

#include <string>
#include <vector>

namespace kel::emulator {

struct EmulatorStart {
  std::string program;                   // host path of the emulator
  std::vector<std::string> argv;         // argv[0] included
  std::vector<std::string> environment;  // NAME=value
  std::string working_folder;
  std::string log_path;     // where the emulator's own chatter on its output goes
  int timeout_seconds = 0;  // 0: no limit
};

struct EmulatorEnd {
  int start_error = 0;  // errno when it could not be started
  bool timed_out = false;
  int exit_status = 0;  // when it exited
  int signal = 0;       // when a signal ended it
};

EmulatorEnd run_emulator(const EmulatorStart& start);

}  // namespace kel::emulator
