// A temporary machine for running real DOS programs in the emulator without a window: the test
// programs assembled at build time are put where a test asks, and settings of the environment
// last as long as the machine.
#pragma once

#include <map>
#include <string>

#include "tests/command/command_machine.h"

namespace kel::testing {

// The folder of the assembled test programs (TAIL.COM, HELLO.EXE, ...).
std::string dos_program_folder();

class DosMachine : public CommandMachine {
 public:
  DosMachine();
  ~DosMachine();

  // Copies a test program to a DOS path on C:, such as "\KEL\TAIL.COM".
  void put(const std::string& program, const std::string& dos_path) const;
  // Sets an environment variable for the programs started from now on, until the machine goes.
  void set_environment(const std::string& name, const std::string& value);
  // The state file's bytes.
  std::string state();

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kel::testing
