// kelzip's start: its help, and the machine it unpacks on.
#include "platform/host_main.h"
#include "unpack/kelzip.h"

namespace {

const char* const kHelp =
    "usage: kelzip\n\n"
    "KELZIP unpacks the archive that \\KEL\\KELZINFO.DAT names (field 1: all that pkunzip gets;\n"
    "field 2: the target directory) into the target directory, writes the names that pkunzip\n"
    "reported to \\KEL\\KELZIP.DAT and ends with the target directory current. Start it with "
    "\\KEL\n"
    "current, as kel unpack does. Exit status: 0, or the number of the failure it reported.\n";

}  // namespace

int main(int argc, char** argv) {
  if (kel::help_asked(argc, argv, kHelp)) return 0;
  return kel::run_on_host_machine("kelzip", kel::kelzip);
}
