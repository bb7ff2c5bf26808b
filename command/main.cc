// kelcmd's start: its help, and the machine whose lines it runs.
#include <string>
#include <vector>

#include "command/interpreter.h"
#include "platform/host_main.h"

namespace {

const char* const kHelp =
    "usage: kelcmd [/C LINE]\n\n"
    "The command interpreter of the machine that KEL_MACHINE names. With \"/C LINE\" it runs that\n"
    "one command line and gives its exit status; without arguments it shows the prompt and runs\n"
    "the lines it reads until EXIT or the end of input. Its own commands: erase (del), copy,\n"
    "md (mkdir), rd (rmdir), cd (chdir), D:, dir, type, ren (rename), echo, rem, pause, cls, ver,\n"
    "vol, label, date, time, exit; the batch language: if, goto, call, shift, for, set, path,\n"
    "prompt, choice, %0-%9 and %NAME% in batch files; redirections <, > and >>, pipes |.\n"
    "Other names are programs, searched in the current directory (NAME, NAME.COM, NAME.EXE,\n"
    "NAME.BAT), then in the DOS directories of PATH, then beside the interpreter, then on the\n"
    "host's search path.\n";

}  // namespace

int main(int argc, char** argv) {
  if (kel::help_asked(argc, argv, kHelp)) return 0;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return kel::run_on_host_machine(
      "kelcmd", [&](kel::Platform& p) { return kel::run_interpreter(p, arguments); });
}
