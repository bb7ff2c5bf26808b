// KELCOM's procedure and its failure handler, apart from its main so the tests can run both.
#pragma once

#include "platform/platform.h"
#include "shared/failure.h"
#include "shared/program.h"

namespace kel {

// The maintenance program: reads and erases kelcom.dat and carries out the "copy", "zip" or
// "add" command it names. A failed step is dropped; a directory that cannot be reached ends the
// run with the directory-failure message and a key wait.
int kelcom(Platform& platform);

// KELCOM's module as its failure report names it: the one module of the suite built with line
// numbers.
inline Module kelcom_module() { return Module("KELCOM", true); }

// What KELCOM does with a failed step: drops it, or for "Path not found" shows the
// directory-failure message, waits for a key and ends the run.
void handle_kelcom_failure(Program& program, const Failure& failure);

}  // namespace kel
