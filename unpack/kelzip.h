// KELZIP's procedure, apart from its main so the tests can run it, and its steps alone for tests
// that look at its console afterwards.
#pragma once

#include "platform/platform.h"
#include "shared/program.h"

namespace kel {

// The unpack program: unpacks the archive that kelzinfo.dat names into its target directory,
// writes the names the unpacker reported to kelzip.dat in \kel and ends in the target directory.
int kelzip(Platform& platform);

// Its steps, for a run that also looks at the program's console afterwards.
void kelzip_steps(Program& program);

}  // namespace kel
