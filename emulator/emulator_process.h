// The emulator as a host process that outlives one program: started with its output into a log,
// in a process group of its own (so the terminal's keys reach the interpreter, not it), and
// ended with the process that started it however that one ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/owned_fd.h"

namespace kel::emulator {

struct EmulatorStart {
  std::string program;                   // host path of the emulator
  std::vector<std::string> argv;         // argv[0] included
  std::vector<std::string> environment;  // NAME=value
  std::string working_folder;
  std::string log_path;  // where the emulator's own chatter on its output goes
  // In a network of its own, made here; a sandbox that makes its own needs none.
  bool own_network = true;
  // The program started is a sandbox that hands on the emulator's end as its exit code, 128 and
  // the signal for one that a signal ended, as a shell does.
  bool ends_as_exit_code = false;
};

struct EmulatorEnd {
  int exit_status = 0;  // when it exited
  int signal = 0;       // when a signal ended it
};

class EmulatorProcess {
 public:
  // Starts the emulator; start_error() tells the errno when it could not be started.
  explicit EmulatorProcess(const EmulatorStart& start);
  // Kills the emulator if it still runs and waits for it.
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  int start_error() const { return start_error_; }
  // Becomes readable (at its end of file) once the emulator has ended.
  int ended_fd() const { return ended_.get(); }
  // Whether the emulator has ended, without waiting.
  bool ended() const;
  // Holds it still between DOS lines, and lets it go on: while the machine's host programs run,
  // nothing left resident in it runs beside them.
  void pause();
  void resume();
  // Kills it (when it still runs) and waits for it; how it ended.
  EmulatorEnd stop();
  // Waits for it to end by itself.
  EmulatorEnd wait();

 private:
  EmulatorEnd reap(bool kill_first);

  pid_t child_ = -1;
  bool ends_as_exit_code_ = false;
  int start_error_ = 0;
  OwnedFd ended_;
  bool reaped_ = false;
  EmulatorEnd end_;
};

}  // namespace kel::emulator
