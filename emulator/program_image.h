// Tells a DOS program file from a host one by what it holds, so that the machine can start
// either kind by the same call.
#pragma once

#include <string>

namespace kel::emulator {

// A DOS executable: an MZ (or ZM) header, or a file named .COM or .EXE that is not a host program
// (neither an ELF image nor a "#!" script). Anything else, and a file that cannot be read, is
// left to the host, which gives its own refusal.
bool is_dos_program(const std::string& host_path);

}  // namespace kel::emulator
