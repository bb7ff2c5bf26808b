// pkzip's procedure, apart from its main so the tests can run it on any machine.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kel {

// pkzip [-a] ARCHIVE FILESPECS...: adds the files that the filespecs match to the archive,
// creating it when it is not there and replacing members of the same name. The archive is never
// added to itself. Nothing changes unless the whole new archive could be written. Gives 0 on
// success and 1 with a message otherwise.
int run_pkzip(Platform& platform, const std::vector<std::string>& args);

}  // namespace kel
