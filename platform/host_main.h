#pragma once

#include <functional>

#include "platform/platform.h"

namespace kel {

// Exit status of a program whose machine cannot be opened (none, or a damaged state file).
inline constexpr int kNoMachineExit = 125;

// Opens /dev/null on standard input, output or error where one is closed, so that no file the
// program opens later is taken for one of them.
void ensure_standard_handles();

// When the only argument is --help, prints the help text and tells the caller to end with 0,
// before any machine is opened.
bool help_asked(int argc, char** argv, const char* help);

// Opens the machine that KEL_MACHINE names (or the default one) and hands it to the program.
// Without a usable machine it prints why, naming the program, and gives kNoMachineExit.
int run_on_host_machine(const char* program_name, const std::function<int(Platform&)>& program);

}  // namespace kel
