// The statements of the batch language that the interpreter itself runs, since they act on its
// own state: IF, FOR, GOTO, CALL, and the commands whose break key asks to end the batch file
// (PAUSE, CHOICE, MORE, XCOPY, MOVE, DELTREE).
#include "command/builtins.h"
#include "command/choice_command.h"
#include "command/conditions.h"
#include "command/interpreter.h"
#include "command/loops.h"

namespace kel {

int Interpreter::if_statement(const ParsedLine& line, CommandIo& io) {
  Result<Condition> condition = evaluate_condition(platform_, line.tail, errorlevel_);
  if (!condition) return refuse(io, condition.error().message());
  if (!condition->holds) return kCommandDone;
  return run_inner(condition->command, io);
}

int Interpreter::for_statement(const ParsedLine& line, CommandIo& io) {
  if (in_for_) return refuse(io, "FOR cannot be nested");
  Result<ForLoop> parsed = parse_for(line.tail);
  if (!parsed) return refuse(io, parsed.error().message());
  const ForLoop& loop = *parsed;
  int status = kCommandDone;
  in_for_ = true;
  for (const std::string& value : expand_set(platform_, loop.set)) {
    if (batch_ && platform_.break_pressed()) ask_to_terminate();
    if (batch_ && batch_->ended()) break;
    status = run_inner(for_command(loop, value), io);
    // A GOTO, EXIT or another batch file in the caller's place ends the loop.
    if (exit_requested_ || (batch_ && (batch_->ended() || batch_->replaced()))) break;
  }
  in_for_ = false;
  return status;
}

int Interpreter::goto_statement(const ParsedLine& line, CommandIo& io) {
  if (!batch_) return kCommandDone;  // DOS ignores GOTO at the prompt
  std::string label = line.arguments.empty() ? "" : line.arguments[0];
  if (!label.empty() && label.front() == ':') label.erase(0, 1);
  Result<bool> found = label.empty() ? Result<bool>(false) : batch_->go_to(platform_, label);
  if (found && *found) return kCommandDone;
  batch_->end();
  if (!found) {
    return refuse(io,
                  "Cannot read " + batch_->path() + ": " + std::string(describe(found.error())));
  }
  return refuse(io, "Label not found");
}

int Interpreter::pause_statement(CommandIo& io) {
  bool broken = false;
  int status = pause_command(io, broken);
  if (broken && batch_) {
    ask_to_terminate();
  } else {
    io.line("");
  }
  return status;
}

int Interpreter::choice_statement(const ParsedLine& line, CommandIo& io) {
  ChoiceOutcome outcome = choice_command(io, line.tail);
  errorlevel_ = outcome.errorlevel;
  if (outcome.broken && batch_) ask_to_terminate();
  return outcome.errorlevel;
}

int Interpreter::more_statement(const ParsedLine& line, CommandIo& io) {
  bool broken = false;
  errorlevel_ = more_command(io, line.arguments, broken);
  if (broken && batch_) ask_to_terminate();
  return errorlevel_;
}

int Interpreter::tree_statement(const ParsedLine& line, CommandIo& io) {
  bool broken = false;
  if (line.word == "xcopy") {
    errorlevel_ = xcopy_command(io, line.arguments, batch_ != nullptr, broken);
  } else if (line.word == "move") {
    errorlevel_ = move_command(io, line.arguments, batch_ != nullptr);
  } else {
    errorlevel_ = deltree_command(io, line.arguments);
  }
  if (broken && batch_) ask_to_terminate();
  return errorlevel_;
}

int Interpreter::call_statement(const ParsedLine& line, CommandIo& io) {
  calling_ = true;
  int status = run_inner(line.tail, io);
  calling_ = false;
  return status;
}

}  // namespace kel
