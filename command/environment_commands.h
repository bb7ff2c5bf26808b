// SET, PATH and PROMPT on the interpreter's environment, and the prompt PROMPT describes.
#pragma once

#include <string>
#include <string_view>

#include "command/command_io.h"
#include "command/environment.h"

namespace kel {

// SET alone lists the variables; SET NAME=value sets one (the name in upper case, the value as
// written), SET NAME= removes it.
int set_command(CommandIo& io, Environment& environment, std::string_view tail);
// PATH alone shows it, "PATH ;" clears it, PATH dirs (or PATH=dirs) sets it in upper case.
int path_command(CommandIo& io, Environment& environment, std::string_view tail);
// PROMPT text sets the prompt; PROMPT alone goes back to the current drive and directory.
int prompt_command(CommandIo& io, Environment& environment, std::string_view tail);

// The prompt as the PROMPT variable describes it ($P the drive and directory, $G >, $N the
// drive, $_ a line end, ...); "$P$G" without one, as "C:\KEL>".
std::string prompt_text(Platform& platform, const Environment& environment);

}  // namespace kel
