// runkel's start: its help, and the machine it runs on.
#include "platform/host_main.h"
#include "run/runkel.h"

namespace {

const char* const kHelp =
    "usage: runkel\n\n"
    "RUNKEL reads and erases \\KEL\\RUNKEL.DAT (the program directory, the archive name), unpacks\n"
    "the archive in the program directory, runs the program that came out of it (the archive's\n"
    "name without its last character, then \"exe\") and erases that program file. Start it with\n"
    "\\KEL current, as kel run does. Exit status: 0, or the number of the failure it reported.\n";

}  // namespace

int main(int argc, char** argv) {
  if (kel::help_asked(argc, argv, kHelp)) return 0;
  return kel::run_on_host_machine("runkel", kel::runkel);
}
