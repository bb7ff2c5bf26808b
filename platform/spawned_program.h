// What every host program the machine layer starts shares, in the foreground or beside it: the
// environment it is given and how its end reads as an exit status.
#pragma once

#include <string>
#include <vector>

namespace kel {

// The environment as the start takes it, with the starter's entry (which names this process) in
// place of any there: the programs of the suite end when this process ends. Points into the
// strings, which must outlive it.
std::vector<char*> spawn_environment(const std::vector<std::string>& environment,
                                     std::string& starter);

// A program's end, as waitpid gives it, as an exit status: its code, or 128 and the signal that
// ended it.
int exit_status_of(int wait_status);

}  // namespace kel
