// How the suite's programs run command lines: composed from literals and exchange-file values
// that may not redirect, held to DOS's 124 characters, run by the machine's interpreter.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/platform.h"
#include "shared/console.h"
#include "shared/text.h"

namespace kel {

inline constexpr std::size_t kMaxCommandLine = 124;

// One piece of a command line: a literal of the program's own, or a value from an exchange file.
struct CommandPiece {
  std::string_view text;
  bool is_value;
};
inline CommandPiece literal(std::string_view text) { return {text, false}; }
inline CommandPiece value(std::string_view text) { return {text, true}; }

// Joins the pieces into a command line. A value holding "<", ">", "|" or a byte below 32 could
// redirect or pipe the command, so it is refused with "Bad file name" (64) before anything runs;
// blanks, switches and wildcards in values stay allowed.
Text compose_command(std::initializer_list<CommandPiece> pieces);

// Runs command lines through the machine's command interpreter and changes current directories.
class CommandRunner {
 public:
  CommandRunner(Platform& platform, Console& console);

  // At most 124 characters, else "Illegal function call" (5) and nothing runs. The interpreter is
  // the one COMSPEC names, else \COMMAND.COM; it cannot be started: 5, or 7 without memory.
  void run_command_line(std::string_view command_line);
  // Changes the current directory of the drive the path names, never the current drive:
  // "Path not found" (76), or "Path/File access error" (75) when access is denied.
  void change_directory(std::string_view path);

 private:
  Platform& platform_;
  Console& console_;
};

}  // namespace kel
