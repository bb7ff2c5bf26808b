// KELCOM's tests' machine: files by their DOS paths, an interpreter that records the command
// lines it is given, and the built kelcom run on it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_machine.h"

namespace kel::testing {

// A temporary machine set up the way the controller leaves it for KELCOM: \KEL current on C:.
// Paths are DOS paths on drive C: from the root, such as "\KEL\KELCOM.DAT".
class KelcomMachine {
 public:
  KelcomMachine();

  std::string host(const std::string& dos_path) const;
  void write(const std::string& dos_path, const std::string& bytes) const;
  std::string read(const std::string& dos_path) const;
  bool exists(const std::string& dos_path) const;
  void make_directory(const std::string& dos_path) const;

  // Makes C:\REC.SH, an interpreter that records every command line it is given and then hands
  // it to the real interpreter. Without a real interpreter built, it carries out only the
  // directory commands itself, so that the current directory still moves as it would.
  void install_recording_interpreter() const;
  // The command lines the recording interpreter was given, without the "/C " in front.
  std::vector<std::string> recorded_lines() const;
  std::map<std::string, std::string> recording_environment() const;

  // Runs bin/kelcom with the given standard input and extra environment.
  ProcessOutput run_kelcom(const std::map<std::string, std::string>& environment,
                           const std::string& input = "") const;
  // The current drive and its current directory, such as "C:\KEL".
  std::string current_directory() const;

  TempMachine& machine() { return machine_; }

 private:
  std::string log_path() const;
  TempMachine machine_;
};

bool have_program(const std::string& name);

}  // namespace kel::testing
