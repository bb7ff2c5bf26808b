// The frame of every program's main on the host: the machine from the environment, --help and
// --version, and exit codes for a machine that cannot be opened.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace kel {

// Exit status of a program whose machine cannot be opened (none, or a damaged state file).
inline constexpr int kNoMachineExit = 125;

// Opens /dev/null on standard input, output or error where one is closed, so that no file the
// program opens later is taken for one of them.
void ensure_standard_handles();

// Names the host's time zone file in TZ when nothing names a zone: without it the C library
// looks at /etc/localtime again for every local time it works out, as the archive library does
// for every member. Set before any thread starts; the programs started afterwards inherit it.
void settle_time_zone();

// The project's version, which every program gives for --version.
inline constexpr const char* kVersion = KEL_VERSION;

// When the only argument is --help, prints the help text, and when it is --version, the
// program's name and the version; either tells the caller to end with 0, before any machine is
// opened.
bool help_asked(int argc, char** argv, const char* help);

// The program's file name without its folder.
std::string program_file_name(const char* argv0);

// The machine starts every program with the number of its own process in this variable, so
// that a program of the suite ends when the process that started it ends, however that ends
// (a kill of the controller ends the run program, its interpreter and the emulator with it).
inline constexpr const char* kStarterVariable = "KEL_STARTER_PID";
// Exit status of a program whose starter was gone before it could watch for that.
inline constexpr int kStarterGoneExit = 137;
// Asks the host to end this process when its starter ends, where the environment names the
// starter and the starter is this process's parent; false when the starter is gone already.
[[nodiscard]] bool die_with_starter();

// Opens the machine that KEL_MACHINE names (or the default one) and hands it to the program.
// Without a usable machine it prints why, naming the program, and gives kNoMachineExit.
int run_on_host_machine(const char* program_name, const std::function<int(Platform&)>& program);

}  // namespace kel
