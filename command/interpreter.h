// The command interpreter: its state between lines (environment, echo, ERRORLEVEL, the batch
// files that run) and the program's entry, run_interpreter, that its main calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command/batch_file.h"
#include "command/command_io.h"
#include "command/environment.h"
#include "command/line_parser.h"
#include "command/program_search.h"
#include "platform/platform.h"

namespace kel {

// Runs command lines on the machine: its own commands, programs, batch files and their
// statements, redirections. Its environment lives as long as it does.
class Interpreter {
 public:
  explicit Interpreter(Platform& platform);

  // Runs one line with the interpreter's standard input and output (or those of the batch file
  // that holds the line) and gives its exit status.
  int run_line(std::string_view line);
  // Shows the prompt and runs the lines of standard input until "exit" or the end of input.
  int run_prompt();
  bool exit_requested() const { return exit_requested_; }
  // Whether a line run so far started a batch file, and the errorlevel its last program left.
  bool ran_batch_file() const { return ran_batch_file_; }
  int errorlevel() const { return errorlevel_; }

 private:
  // One command of a line, with its own redirections.
  int run_command(std::string_view text);
  // "A | B | C": each command in turn, its output in a temporary file that the next reads.
  int run_pipeline(const std::vector<std::string_view>& commands, CommandIo& messages);
  int run_parsed(const ParsedLine& line, CommandIo& io);
  // Where a pipeline's files go: the directory TEMP names, else the current drive's root.
  std::string pipe_directory();
  int run_builtin(const ParsedLine& line, CommandIo& io);
  int run_program(const ParsedLine& line, CommandIo& io);
  // Says why a program named could not start, and leaves a failing errorlevel.
  int not_started(CommandIo& io, const Error& why, std::string_view what = {});
  int start_program(const ProgramCandidate& candidate, const ParsedLine& line, CommandIo& io);
  int run_batch(const ProgramCandidate& batch, const ParsedLine& line, CommandIo& io);
  int run_batch_line(std::string_view text);
  // Runs a command that a statement (IF, FOR, CALL) holds, with that statement's input and
  // output.
  int run_inner(std::string_view command, CommandIo& io);
  int if_statement(const ParsedLine& line, CommandIo& io);
  int for_statement(const ParsedLine& line, CommandIo& io);
  int goto_statement(const ParsedLine& line, CommandIo& io);
  int call_statement(const ParsedLine& line, CommandIo& io);
  int pause_statement(CommandIo& io);
  // CHOICE sets the errorlevel, as the DOS program it stands for does.
  int choice_statement(const ParsedLine& line, CommandIo& io);
  // MORE's Ctrl-C at its prompt asks, in a batch file, as PAUSE's does.
  int more_statement(const ParsedLine& line, CommandIo& io);
  // XCOPY, MOVE and DELTREE set it too.
  int tree_statement(const ParsedLine& line, CommandIo& io);
  // After a program the break key stopped, and when the key is pressed between the lines of a
  // batch file, DOS asks whether to end the batch files.
  void ask_to_terminate();

  Platform& platform_;
  Environment environment_;
  Handle input_ = kStdin;
  Handle output_ = kStdout;
  bool exit_requested_ = false;
  bool at_prompt_ = false;  // the break keys are ignored here, else they end the interpreter
  bool echo_on_ = true;
  bool break_on_ = false;   // BREAK's switch, which DOS starts off
  bool verify_on_ = false;  // VERIFY's, the same
  bool calling_ = false;    // the next batch file named is CALLed, not put in the caller's place
  bool in_for_ = false;
  int errorlevel_ = 0;  // the last program's exit code
  int batch_depth_ = 0;
  bool ran_batch_file_ = false;
  BatchFile* batch_ = nullptr;               // the batch file whose lines run, if any
  std::vector<BatchFile*> running_batches_;  // it and its CALLers
};

// The program: "/C " and a line runs that line and gives its status; no arguments give the
// prompt. The arguments are those after the program's own name.
int run_interpreter(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace kel
