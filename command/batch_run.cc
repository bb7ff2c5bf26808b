// A batch file run line by line: its parameters, its redirections held for every line, echo,
// CALL's nesting, and the break key's question between lines.
#include "command/builtins.h"
#include "command/environment_commands.h"
#include "command/interpreter.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

// A CALL chain this deep has run out of DOS's memory long ago; the host stack stays far off.
constexpr int kMostNestedBatches = 40;

}  // namespace

void Interpreter::ask_to_terminate() {
  CommandIo screen(platform_, kStdin, kStdout);
  while (true) {
    screen.write("\r\nTerminate batch job (Y/N)? ");
    std::string answer;
    if (platform_.is_device(kStdin)) {
      Result<Keystroke> key = platform_.read_keystroke();
      if (!key) return;
      answer = key->bytes;
    } else {
      std::optional<std::string> typed = screen.read_line();
      if (!typed) return;
      answer = *typed;
    }
    screen.line(answer.substr(0, 1));
    char first = answer.empty() ? 0 : dos_upper(answer[0]);
    if (first == 'N') return;
    if (first == 'Y') {
      for (BatchFile* each : running_batches_) each->end();
      return;
    }
  }
}

int Interpreter::run_batch(const ProgramCandidate& batch, const ParsedLine& line, CommandIo& io) {
  if (batch_depth_ >= kMostNestedBatches) {
    if (batch_) batch_->end();
    return refuse(io, "Out of memory: batch files nested too deeply");
  }
  std::vector<std::string> parameters = {line.word};
  parameters.insert(parameters.end(), line.arguments.begin(), line.arguments.end());
  BatchFile file(batch.shown_name, std::move(parameters));
  ran_batch_file_ = true;

  // The batch file's redirections hold for every line in it.
  Handle outer_input = input_, outer_output = output_;
  BatchFile* outer_batch = batch_;
  bool outer_echo = echo_on_;
  // The break key stops the batch files between their lines; a press typed before it started is
  // not theirs.
  if (!outer_batch) {
    platform_.note_break_keys();
    (void)platform_.break_pressed();
  }
  input_ = io.input();
  output_ = io.output();
  batch_ = &file;
  running_batches_.push_back(&file);
  ++batch_depth_;
  int status = kCommandDone;
  while (!exit_requested_) {
    Result<std::optional<std::string>> text = file.next_line(platform_);
    if (!text) {
      CommandIo messages(platform_, input_, output_);
      status = refuse(messages,
                      "Cannot read " + file.path() + ": " + std::string(describe(text.error())));
      break;
    }
    if (!*text) break;
    file.clear_replaced();
    if (platform_.break_pressed()) {
      ask_to_terminate();
      if (file.ended()) break;
    }
    status = run_batch_line(**text);
  }
  --batch_depth_;
  running_batches_.pop_back();
  batch_ = outer_batch;
  input_ = outer_input;
  output_ = outer_output;
  // Back at the prompt, echo is on again; a CALLed file's ECHO OFF holds for its caller, as in
  // DOS.
  if (!outer_batch) {
    echo_on_ = outer_echo;
    platform_.set_break_ignored(at_prompt_);
  }
  return status;
}

int Interpreter::run_batch_line(std::string_view text) {
  std::string substituted = batch_->substitute(text, environment_);
  std::string_view command = trim_left(substituted);
  if (!command.empty() && command.front() == ':') return kCommandDone;  // a label
  bool shown = echo_on_;
  if (!command.empty() && command.front() == '@') {
    shown = false;
    command.remove_prefix(1);
  }
  if (shown && !trim_left(command).empty()) {
    CommandIo io(platform_, input_, output_);
    io.line("");
    io.line(prompt_text(platform_, environment_) + std::string(command));
  }
  return run_line(command);
}

}  // namespace kel
