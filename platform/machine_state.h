// The machine's state (current drive, each drive's folder and current directory) and the store
// that keeps it in a file of the machine folder, shared by every process of the machine.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/result.h"

namespace kel {

// One drive of the machine: the host folder it is rooted at and its current directory.
struct Drive {
  std::string host_root;                 // absolute host path
  std::string current_directory = "\\";  // from the root, upper case
};

// The longest current directory a drive can have, from its root backslash on, as in DOS. A state
// file that holds a longer one is damaged, and no change of directory makes one.
inline constexpr std::size_t kLongestCurrentDirectory = 64;
// A state file longer than any machine's (26 drives, each with its folder and directory).
inline constexpr std::size_t kLongestStateFile = 64 * 1024;

// What DOS keeps in memory, kept here in a file so that it outlives every process.
struct MachineState {
  char current_drive = 'C';
  std::map<char, Drive> drives;
};

// The machine folder named by KEL_MACHINE, else the default under the user's home.
std::string machine_folder_from_environment();
std::string default_machine_folder();

// The machine's state file: read whole, written whole to a temporary file that is renamed over
// the old one under a lock, so no process ever sees half a state.
class MachineStore {
 public:
  explicit MachineStore(std::string folder);

  const std::string& folder() const { return folder_; }
  std::string state_path() const;
  bool exists() const;

  // Reads the state. A missing or damaged file is refused with a message naming it.
  Result<MachineState> load() const;
  // Writes a new machine's first state; refuses to replace one that exists.
  Status create(const MachineState& state) const;
  // Under the lock: reads the newest state, lets change edit it, and writes it back unless the
  // change refused. The state after the call is left in state. The store's own refusals (the
  // lock, a damaged file, a failed write) are device errors said in words.
  Status update(const std::function<Status(MachineState&)>& change, MachineState& state) const;

 private:
  Status write(const MachineState& state) const;
  Error lock_refused() const;  // from errno, just after the lock was refused

  std::string folder_;
};

std::string format_machine_state(const MachineState& state, const std::string& folder);
// Parses the state file's text; relative drive roots are taken from the machine folder. A text
// that is not a state is refused in words naming the line.
Result<MachineState> parse_machine_state(const std::string& text, const std::string& folder);

}  // namespace kel
