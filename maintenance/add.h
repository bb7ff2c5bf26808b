// KELCOM's "add": one file recorded in the unpack list, copied beside an archive and added to it.
#pragma once

#include "maintenance/command_entries.h"
#include "shared/program.h"

namespace kel {

// Records entry 2 in kelzip.dat in \kel, copies that file from the directory of entry 3 into the
// directory of entry 5 and adds it there to the archive of entry 4; ends in the archive's
// directory.
void add_command(Program& program, const CommandEntries& entries);

}  // namespace kel
