#pragma once

#include "platform/platform.h"

namespace kel {

// The maintenance program: reads and erases kelcom.dat and carries out the "copy", "zip" or
// "add" command it names. A failed step is dropped; a directory that cannot be reached ends the
// run with the directory-failure message and a key wait.
int kelcom(Platform& platform);

}  // namespace kel
