// KELZIP's tests' machine, shared by its test files: the request and unpack list by name, and the
// built kelzip run with an interpreter that logs what it is asked.
#pragma once

#include <string>

#include "tests/support/recording_interpreter.h"
#include "tests/support/temp_machine.h"

namespace kel::testing {

// A machine set up as the controller leaves it for the unpack program: \KEL current on C, the
// target folder C:\GAMES, and an interpreter that logs what it is asked to run.
struct KelzipMachine {
  explicit KelzipMachine(const std::string& interpreter_body)
      : interpreter(machine, interpreter_body) {
    make_folder(games());
    EXPECT_EQ(machine.open()->change_directory("C:\\KEL"), DosError::none);
  }

  std::string home() const { return machine.drive_c() + "/KEL"; }
  std::string games() const { return machine.drive_c() + "/GAMES"; }
  std::string request() const { return home() + "/KELZINFO.DAT"; }
  std::string unpack_list() const { return home() + "/KELZIP.DAT"; }

  ProcessOutput run_kelzip(const std::string& input = "",
                           const std::string& comspec = RecordingInterpreter::kComspec) const {
    return run({program("kelzip")}, input, {{"COMSPEC", comspec}});
  }
  // The current drive and its directory, as the controller would see them.
  std::string current() const { return run({program("kel"), "pwd"}).out; }

  TempMachine machine;
  RecordingInterpreter interpreter;
};

// What the unpack program shows, in the form it takes with standard output redirected.
inline const std::string kNoticeLines =
    "IF PROGRAM IS NOT RESPONDING AFTER A FEW SECONDS, (THE LIGHT\r\n"
    "TO THE DRIVE WILL NOT LIGHT) PRESS THE N KEY AS MANY TIMES\r\n"
    "AS THERE ARE OR MAY BE PROGRAMS IN THE ZIP FILE. IF THEY ALREADY\r\n"
    "EXIST UNCOMPRESSED IN THE DIRECTORY, YOU ARE BEING ASKED IF YOU\r\n"
    "WISH TO OVERWRITE THEM.\r\n";

}  // namespace kel::testing
