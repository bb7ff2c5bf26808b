#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command/command_io.h"

namespace kel {

using Arguments = std::vector<std::string>;

// The interpreter's own commands. Each writes its messages to the command's output and gives
// kCommandDone or kCommandFailed.
int erase_command(CommandIo& io, const Arguments& arguments);
int copy_command(CommandIo& io, const Arguments& arguments);
int type_command(CommandIo& io, const Arguments& arguments);
int make_directory_command(CommandIo& io, const Arguments& arguments);
int remove_directory_command(CommandIo& io, const Arguments& arguments);
int change_directory_command(CommandIo& io, const Arguments& arguments);
// "D:" alone.
int change_drive_command(CommandIo& io, std::string_view drive);
int dir_command(CommandIo& io, const Arguments& arguments);
// Prints what follows the word, less the one blank or period that ends the word.
int echo_command(CommandIo& io, std::string_view tail);

// Writes the message and gives kCommandFailed.
int refuse(CommandIo& io, std::string_view message);

}  // namespace kel
