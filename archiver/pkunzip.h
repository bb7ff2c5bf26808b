// pkunzip's procedure, apart from its main so the tests can run it on any machine.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kel {

// pkunzip [-d] [-o] ARCHIVE [TARGET\] [FILESPECS...]: unpacks the members that the filespecs
// pick (all without any) into TARGET or the current directory. Gives 0 when every picked member
// was written or deliberately left, 1 when anything failed or was refused.
int run_pkunzip(Platform& platform, const std::vector<std::string>& args);

}  // namespace kel
