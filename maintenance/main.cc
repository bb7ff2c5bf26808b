// kelcom's start: its help, and the machine it works on.
#include "maintenance/kelcom.h"
#include "platform/host_main.h"

namespace {

const char* const kHelp =
    "usage: kelcom\n\n"
    "KELCOM reads and erases \\KEL\\KELCOM.DAT and carries out its command: copy DESTINATION or\n"
    "zip ARCHIVE, both on the files that \\KEL\\KELLIST.DAT lists as NAME,DIRECTORY pairs, or add\n"
    "FILE,DIRECTORY,ARCHIVE,ARCHIVE-DIRECTORY. Start it with \\KEL current, as kel copy, zip and\n"
    "add do. Exit status: 0; 76 when a directory could not be reached; else the failure's "
    "number.\n";

}  // namespace

int main(int argc, char** argv) {
  if (kel::help_asked(argc, argv, kHelp)) return 0;
  return kel::run_on_host_machine("kelcom", kel::kelcom);
}
