// The machine's process calls: programs started and waited for, the environment, the break keys.
// One part of Platform (platform.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_calls.h"

namespace kel {

// A program to start. The host working directory is the DOS current directory of the current
// drive, so a program runs where the machine says it is.
struct ProcessSpec {
  std::string program;            // host path of the program file
  std::vector<std::string> argv;  // argv[0] included
  // The rest of the command line after the program word, as DOS hands it to a DOS program
  // (redirections taken out); when empty, the arguments joined after a blank.
  std::optional<std::string> command_tail;
  std::vector<std::string> environment;
  std::optional<Handle> stdin_handle;   // inherited when empty
  std::optional<Handle> stdout_handle;  // inherited when empty
};

class ProcessCalls {
 public:
  virtual ~ProcessCalls() = default;

  // Processes. Waits for the program to end and gives its exit status. A DOS program (an MZ
  // executable, or a .COM or .EXE that is no host program) runs in the DOS emulator with the
  // machine's drives and current directories around it, and the current directories it leaves
  // are the machine's afterwards; its exit code is the status.
  virtual Result<int> run_process(const ProcessSpec& spec) = 0;
  // The process environment as NAME=value entries, in order.
  virtual std::vector<std::string> environment() = 0;
  // The host folder that holds the running program file.
  virtual std::string program_directory() = 0;
  // A program found on the host PATH, if any.
  virtual std::optional<std::string> find_host_program(std::string_view name) = 0;
  // How many files and directories this process may hold open at once, so that work kept in
  // flight stays within it; a machine with no such limit says so by the largest number.
  virtual std::size_t open_files_limit() = 0;
  // Whether the interrupt and quit keys end this program; they are ignored while it works by
  // itself and restored for the programs it starts.
  virtual void set_break_ignored(bool ignored) = 0;
  // From now until set_break_ignored, the interrupt key neither ends this program nor is lost: a
  // press while no program it started runs is kept for break_pressed (a press while one runs is
  // that program's). The quit key is ignored meanwhile.
  virtual void note_break_keys() = 0;
  // Whether the interrupt key was pressed, while noted, since the last call.
  virtual bool break_pressed() = 0;
};

}  // namespace kel
