// What a terminate or hang-up signal (SIGTERM, SIGHUP) leaves of the bridge: nothing. The
// emulators this process started are killed and the scratch folders and files it holds removed,
// and then the signal ends the process as it would have without us, with the same signal status.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

namespace kel::emulator {

// Each is recorded beforehand, so the handler needs no memory of its own and calls only what a
// handler may. The first record puts the handler in place; a signal this process ignores stays
// ignored. Records beyond the few kept are not handled (a normal end still removes them). A
// path may also name a single file (a temporary of the machine), which is removed alone.
void remove_on_ending_signal(const std::string& folder);
void forget_on_ending_signal(const std::string& folder);
// An emulator, killed and waited for before the folders go, so it writes nothing into them
// afterwards. Forgotten before it is reaped: a process id once reaped may be another's.
void kill_on_ending_signal(pid_t child);
// The terminal's modes, put back before the signal ends the process, while they are changed.
void restore_terminal_on_ending_signal(const struct termios& modes);
void forget_terminal_on_ending_signal();
void forget_child_on_ending_signal(pid_t child);

}  // namespace kel::emulator
