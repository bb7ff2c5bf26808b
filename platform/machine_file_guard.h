// Keeps the machine's own files (the launcher, the suite's files of \KEL) through a DOS program's
// run: the emulator maps the drives onto their host folders whole, so a program inside can write
// any file there. What it changed, made or removed of them is put back when it ends, and named;
// one it made a folder, a link or a FIFO has that moved aside, whole, and the file put back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/machine_state.h"

namespace kel {

class MachineFileGuard {
 public:
  // Notes the machine's own files on every drive as they are now.
  static MachineFileGuard note(const MachineState& state);
  // Puts back what changed since it was noted; gives a line for each file put back.
  std::vector<std::string> put_back() const;

 private:
  struct Kept {
    std::string dos_path;
    std::string folder;                // the host folder it lies in
    std::string name;                  // its DOS name, any case on the host
    std::optional<std::string> bytes;  // what it held; nothing when it was not there
    bool too_large = false;            // held more than is kept, so it can only be named
    bool not_plain = false;            // a folder, a link or a FIFO stood there already
    unsigned mode = 0644;
  };
  std::vector<Kept> kept_;
};

}  // namespace kel
