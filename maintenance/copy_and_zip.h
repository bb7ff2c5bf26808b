#pragma once

#include "maintenance/command_entries.h"
#include "shared/program.h"

namespace kel {

// Copies every file of kellist.dat into the directory of entry 2; ends in \kel.
void copy_command(Program& program, const CommandEntries& entries);

// Packs every file of kellist.dat into a new archive named by entry 2, staged in \kelstage, and
// puts the archive into the root directory; ends in \kel.
void zip_command(Program& program, const CommandEntries& entries);

}  // namespace kel
