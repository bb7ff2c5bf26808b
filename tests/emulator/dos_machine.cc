// The DOS test machine: headless, with the assembled programs at hand.
#include "tests/emulator/dos_machine.h"

#include <cstdlib>
#include <optional>

namespace kel::testing {

std::string dos_program_folder() { return KEL_TEST_DOS_DIR; }

DosMachine::DosMachine() {
  set_environment("KEL_HEADLESS", "1");
  set_environment("KEL_DOS_TIMEOUT", "60");  // a test that goes wrong ends, it never hangs
  set_environment("KEL_DOS_EMULATOR", "");
}

DosMachine::~DosMachine() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void DosMachine::put(const std::string& program, const std::string& dos_path) const {
  write(dos_path, read_file(dos_program_folder() + "/" + program));
}

void DosMachine::set_environment(const std::string& name, const std::string& value) {
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::string DosMachine::state() { return read_file(machine().folder() + "/state"); }

}  // namespace kel::testing
