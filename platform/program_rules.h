// Which host files the machine starts as programs, and as what. Programs of unknown origin come
// out of archives onto the machine's drives, so a program file there runs in the DOS emulator or
// not at all, unless the machine's owner allows host programs there; and C:\COMMAND.COM, the
// machine's launcher, always starts the machine's interpreter, whatever the file holds now.
#pragma once

#include <string>
#include <vector>

#include "platform/machine_state.h"

namespace kel {

// Whether the machine's settings allow host programs on its drives ([kel] host-programs=yes in
// its emulator.conf; off when the file or the line is missing).
bool host_programs_allowed(const std::string& machine_folder);

// Whether a host file lies inside one of the drives' folders, links resolved.
bool lies_on_drive(const MachineState& state, const std::string& host_path);

// Whether a host file is the machine's launcher: COMMAND.COM, in any case, in the root of C:.
bool is_machine_launcher(const MachineState& state, const std::string& host_path);

// Whether a host file lies in a folder of trusted host programs: the suite's own (beside the
// running program), or a folder of the host's search path in the environment given.
bool in_host_program_folder(const std::string& host_path,
                            const std::vector<std::string>& environment);

// Says on standard error, named by the program's file name, what the machine's side knows of a
// program it did not start or that ended badly, where the DOS error alone does not tell.
void tell_about_program(const std::string& host_path, const std::string& message);

}  // namespace kel
