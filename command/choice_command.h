// CHOICE, the menu key of DOS 6's batch files, whose outcome is an errorlevel and not only an
// exit status, so the interpreter takes it apart from the other commands.
#pragma once

#include <string_view>

#include "command/command_io.h"

namespace kel {

struct ChoiceOutcome {
  int errorlevel = 0;   // the key's place among the keys from 1; 0 after Ctrl-C; 255 for an error
  bool broken = false;  // Ctrl-C ended it, which a batch file answers with its question
};

// "CHOICE [/C[:]keys] [/N] [/S] [/T[:]c,nn] [text]" with the line's tail after the word.
ChoiceOutcome choice_command(CommandIo& io, std::string_view tail);

}  // namespace kel
