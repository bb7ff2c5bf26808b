// pkunzip's start: its help, and the machine it unpacks on.
#include <cstdlib>
#include <string>
#include <vector>

#include "archiver/pkunzip.h"
#include "platform/host_main.h"

namespace {

const char* const kHelp =
    "usage: pkunzip [-d] [-o] [-v] ARCHIVE [TARGET\\] [FILESPECS...]\n\n"
    "Unpacks the members of ARCHIVE (tried as given, then with .ZIP) that the DOS wildcard\n"
    "FILESPECS pick (all without any) into the current directory, or TARGET. -d keeps the "
    "members'\n"
    "folders; -o overwrites existing files without asking; -v lists the members (size, packed\n"
    "size, method, date, CRC, name) and writes nothing. Every file written is reported on a\n"
    "line with \":\" at column 12 and its name from column 14; every question about an existing\n"
    "file has \"!\" at column 23 and the name from column 25. Exit status 0, or 1 when anything\n"
    "failed or was refused.\n";

}  // namespace

int main(int argc, char** argv) {
  if (kel::help_asked(argc, argv, kHelp)) return 0;
  kel::settle_time_zone();
  std::vector<std::string> args(argv, argv + argc);
  return kel::run_on_host_machine("pkunzip",
                                  [&](kel::Platform& p) { return kel::run_pkunzip(p, args); });
}
