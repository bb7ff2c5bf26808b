#pragma once

#include "platform/platform.h"

namespace kel {

// The unpack program: unpacks the archive that kelzinfo.dat names into its target directory,
// writes the names the unpacker reported to kelzip.dat in \kel and ends in the target directory.
int kelzip(Platform& platform);

}  // namespace kel
