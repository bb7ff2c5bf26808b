// Which host files the machine starts as programs, and as what. Programs of unknown origin come
// out of archives onto the machine's drives, so a program file there runs in the DOS emulator or
// not at all, unless the machine's owner allows host programs there; and C:\COMMAND.COM, the
// machine's launcher, always starts the machine's interpreter, whatever the file holds now.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/machine_state.h"

namespace kel {

// Whether the machine's settings allow host programs on its drives ([kel] host-programs=yes in
// its emulator.conf; off when the file or the line is missing).
bool host_programs_allowed(const std::string& machine_folder);

// Whether a host file lies inside one of the drives' folders, links resolved.
bool lies_on_drive(const MachineState& state, const std::string& host_path);

// Whether a host file is the machine's launcher: COMMAND.COM, in any case, in the root of C:.
bool is_machine_launcher(const MachineState& state, const std::string& host_path);

// Whether a host file is one of the suite's own programs (the interpreter, the archivers and the
// three programs) beside the running program: the only host programs a machine starts unless its
// owner allows others. The controller is not among them, nor anything else in that folder (an
// installed suite may share it with every program of the host).
bool is_suite_program(const std::string& host_path);

// The refusal of a host program the machine does not start, named by its file name; and the
// words of it for a program named otherwise (by the host path a command line gives).
Error host_program_refused(const std::string& host_path);
std::string host_program_refusal(std::string_view named);

// Says on standard error, named by the program's file name, what the machine's side knows of a
// program it did not start or that ended badly, where the DOS error alone does not tell.
void tell_about_program(const std::string& host_path, const std::string& message);

}  // namespace kel
