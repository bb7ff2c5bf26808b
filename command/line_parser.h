// One command line taken apart into its kind, word, arguments and redirections, without touching
// the machine, so the parser can be tested and fuzzed on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kel {

enum class CommandKind {
  empty,    // nothing but blanks
  builtin,  // one of the interpreter's own commands; word is its name in lower case
  drive,    // "D:" alone: make that drive current; word is "D:" in upper case
  program,  // anything else; word is the program's name as written
};

struct Redirections {
  std::optional<std::string> input;   // "<" target
  std::optional<std::string> output;  // ">" or ">>" target
  bool append = false;                // output came from ">>"
};

struct ParsedLine {
  CommandKind kind = CommandKind::empty;
  std::string word;
  // The command word as the line spells it ("FIND.EXE" for the built-in find), for a program of
  // that name that comes first.
  std::string written;
  // What follows the word, redirections taken out, exactly as written (echo prints it).
  std::string tail;
  std::vector<std::string> arguments;  // the tail split at blanks and tabs
  Redirections redirections;
};

// Takes one command line apart without touching anything; every text gives a line or, in the
// interpreter's words, why it cannot be run.
Result<ParsedLine> parse_command_line(std::string_view line);

std::vector<std::string> split_arguments(std::string_view text);

// The commands of a pipeline "A | B | C", each as written between the signs; a line without "|"
// is one command. DOS reads the signs before anything else, quotes and all.
std::vector<std::string_view> split_pipeline(std::string_view line);

// The text without the blanks and tabs before it, after it, or both.
std::string_view trim_left(std::string_view text);
std::string_view trim_right(std::string_view text);
std::string_view trim_blanks(std::string_view text);

// The interpreter's own command words, in lower case.
const std::vector<std::string_view>& builtin_names();

// Whether a built-in stands for one of DOS's programs (FIND, XCOPY...): a program of that name in
// the current directory or on DOS's PATH comes first, as it would in DOS, and the word may carry
// the program's extension ("find.exe").
bool stands_for_dos_program(std::string_view builtin);

}  // namespace kel
