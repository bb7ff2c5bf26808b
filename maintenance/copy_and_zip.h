// KELCOM's "copy" and "zip", the two commands that walk the pairs of the file list.
#pragma once

#include "maintenance/command_entries.h"
#include "shared/program.h"

namespace kel {

// The exit code of a zip that found files left in \kelstage by an earlier run and packed nothing.
inline constexpr int kStagingLeftoversExit = 58;

// Copies every file of kellist.dat into the directory of entry 2; ends in \kel.
void copy_command(Program& program, const CommandEntries& entries);

// Packs every file of kellist.dat into a new archive named by entry 2, staged in \kelstage, and
// puts the archive into the root directory; ends in \kel. Packs nothing when \kelstage holds files
// already.
void zip_command(Program& program, const CommandEntries& entries);

}  // namespace kel
