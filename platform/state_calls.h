// The machine's state calls: the current drive and each drive's current directory, which every
// process of the machine shares. One part of Platform, the one entry point (platform.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace kel {

class StateCalls {
 public:
  virtual ~StateCalls() = default;

  // Machine state: the current drive and each drive's current directory, shared by every process
  // of the machine. A change made here is in force for every later process.
  virtual char current_drive() = 0;
  virtual Status set_current_drive(char drive) = 0;
  // The current directory of a drive from its root, upper case, "\" for the root.
  virtual Result<std::string> current_directory(char drive) = 0;
  // Changes the current directory of the drive the path names (the current drive when it names
  // none). Never changes the current drive.
  virtual Status change_directory(std::string_view dos_path) = 0;
  // Reads the machine state again, after another process may have changed it.
  virtual Status reload_state() = 0;
  virtual bool drive_exists(char drive) = 0;
};

}  // namespace kel
