// The interpreter's tests' machine: host files written and read by their DOS paths, and command
// lines run by the built interpreter, apart so every test file of the interpreter shares it.
#pragma once

#include <string>

#include "tests/support/temp_machine.h"

namespace kel::testing {

// A temporary machine with \KEL current on C:, for running the built interpreter on it. Paths are
// DOS paths on drive C: from the root, such as "\KEL\KELCOM.DAT".
class CommandMachine {
 public:
  // With host_programs the machine starts host programs (the tests' stand-ins for DOS programs
  // are scripts); without, it starts DOS programs and the suite's own alone, as kel init makes it.
  explicit CommandMachine(bool host_programs = true);

  std::string host(const std::string& dos_path) const;
  void write(const std::string& dos_path, const std::string& bytes) const;
  // A shell script with its run bit, standing in for a DOS program.
  void write_program(const std::string& dos_path, const std::string& script) const;
  std::string read(const std::string& dos_path) const;
  bool exists(const std::string& dos_path) const;
  bool is_directory(const std::string& dos_path) const;
  void make_directory(const std::string& dos_path) const;
  void change_directory(const std::string& dos_path) const;

  // Runs bin/command with "/C " and the line as one argument, as the suite starts it.
  ProcessOutput command(const std::string& line, const std::string& input = "") const;
  // The current drive and its current directory, such as "C:\KEL", as the state file holds it.
  std::string current_directory() const;
  std::string current_directory(char drive) const;

  TempMachine& machine() { return machine_; }

 private:
  TempMachine machine_;
};

}  // namespace kel::testing
