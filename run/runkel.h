// RUNKEL's procedure, apart from its main so the tests can run it on any machine.
#pragma once

#include "platform/platform.h"

namespace kel {

// The run program: unpacks the archive that runkel.dat names in its program directory, runs the
// program that came out of it and erases that program file again.
int runkel(Platform& platform);

}  // namespace kel
