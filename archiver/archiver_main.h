// The start the two archivers share: the help when it is asked for, the time zone settled before
// any worker thread starts, and the machine opened for the procedure with the whole command line.
#pragma once

#include <string>
#include <vector>

#include "platform/host_main.h"

namespace kel {

using ArchiverProcedure = int (*)(Platform& platform, const std::vector<std::string>& args);

inline int archiver_main(int argc, char** argv, const char* name, const char* help,
                         ArchiverProcedure procedure) {
  if (help_asked(argc, argv, help)) return 0;
  settle_time_zone();
  std::vector<std::string> args(argv, argv + argc);
  return run_on_host_machine(name, [&](Platform& p) { return procedure(p, args); });
}

}  // namespace kel
