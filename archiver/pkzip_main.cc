// pkzip's start: its help, and the machine it packs on.
#include <cstdlib>
#include <string>
#include <vector>

#include "archiver/pkzip.h"
#include "platform/host_main.h"

namespace {

const char* const kHelp =
    "usage: pkzip [-a | /a] [-n | /n] [-r | /r] [-s[BITS]] [-pPASSWORD] ARCHIVE FILESPECS...\n\n"
    "Adds the files that the DOS wildcard FILESPECS match (*.* for every file) to ARCHIVE, making\n"
    "it when it is not there and replacing members of the same name; the archive never adds\n"
    "itself. With -r the files that match in every folder below a filespec's are added too,\n"
    "named by their path below it (SUB/FILE.TXT), each part with blanks and ! made _. Members keep "
    "the file's date, time and permission bits and are deflated, or stored\n"
    "when that is smaller. The archive changes only when the whole new one could be written.\n"
    "With -s (AES-256; -s128, -s192) the files added are encrypted in AES's AE-2 form, with the\n"
    "password of -pPASSWORD, else of PKZIP_PASSWORD, else asked for twice.\n"
    "One pkzip at a time writes an archive: another waits for it, or with -n fails at once.\n"
    "Exit status 0, or 1 with a message.\n";

}  // namespace

int main(int argc, char** argv) {
  if (kel::help_asked(argc, argv, kHelp)) return 0;
  kel::settle_time_zone();
  std::vector<std::string> args(argv, argv + argc);
  return kel::run_on_host_machine("pkzip",
                                  [&](kel::Platform& p) { return kel::run_pkzip(p, args); });
}
