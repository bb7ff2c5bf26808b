#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command/command_io.h"
#include "command/line_parser.h"
#include "command/program_search.h"
#include "platform/platform.h"

namespace kel {

// Runs command lines on the machine: its own commands, programs, batch files, redirections.
class Interpreter {
 public:
  explicit Interpreter(Platform& platform) : platform_(platform) {}

  // Runs one line with the interpreter's standard input and output (or those of the batch file
  // that holds the line) and gives its exit status.
  int run_line(std::string_view line);
  // Shows the prompt and runs the lines of standard input until "exit" or the end of input.
  int run_prompt();
  bool exit_requested() const { return exit_requested_; }

 private:
  int run_parsed(const ParsedLine& line, CommandIo& io);
  int run_builtin(const ParsedLine& line, CommandIo& io);
  int run_program(const ParsedLine& line, CommandIo& io);
  int run_batch(const ProgramCandidate& batch, const ParsedLine& line, CommandIo& io);

  Platform& platform_;
  Handle input_ = kStdin;
  Handle output_ = kStdout;
  bool exit_requested_ = false;
  int batch_depth_ = 0;
};

// The prompt: the current drive and directory, then ">", as "C:\KEL>".
std::string prompt_text(Platform& platform);

// The program: "/C " and a line runs that line and gives its status; no arguments give the
// prompt. The arguments are those after the program's own name.
int run_interpreter(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace kel
