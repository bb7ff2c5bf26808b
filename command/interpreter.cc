#include "command/interpreter.h"

#include "command/batch_file.h"
#include "command/builtins.h"
#include "command/line_status.h"
#include "command/redirection.h"

namespace kel {

namespace {

// "/C" with the line in the same argument, as a DOS program passes it, or in the arguments that
// follow, as a host shell splits it.
std::optional<std::string> line_after_switch(const std::vector<std::string>& arguments) {
  const std::string& first = arguments[0];
  if (first.size() < 2 || first[0] != '/' || (first[1] != 'C' && first[1] != 'c')) {
    return std::nullopt;
  }
  if (first.size() > 2 && first[2] != ' ' && first[2] != '\t') return std::nullopt;
  std::string line = first.substr(2);
  for (std::size_t i = 1; i < arguments.size(); ++i) line += " " + arguments[i];
  return line;
}

}  // namespace

std::string prompt_text(Platform& platform) {
  char drive = platform.current_drive();
  Result<std::string> directory = platform.current_directory(drive);
  return std::string(1, drive) + ":" + (directory ? *directory : std::string("\\")) + ">";
}

int Interpreter::run_line(std::string_view text) {
  CommandIo plain(platform_, input_, output_);
  ParsedLine line = parse_command_line(text);
  if (!line.error.empty()) return refuse(plain, line.error);
  OpenedRedirections opened(platform_, input_, output_);
  if (!opened.open(line.redirections, plain)) return kCommandFailed;
  CommandIo io(platform_, opened.input(), opened.output());
  return run_parsed(line, io);
}

int Interpreter::run_parsed(const ParsedLine& line, CommandIo& io) {
  switch (line.kind) {
    case CommandKind::empty:
      return kCommandDone;
    case CommandKind::drive:
      return change_drive_command(io, line.word);
    case CommandKind::builtin:
      return run_builtin(line, io);
    case CommandKind::program:
      return run_program(line, io);
  }
  return kCommandFailed;
}

int Interpreter::run_builtin(const ParsedLine& line, CommandIo& io) {
  const std::string& word = line.word;
  const Arguments& arguments = line.arguments;
  if (word == "erase" || word == "del") return erase_command(io, arguments);
  if (word == "copy") return copy_command(io, arguments);
  if (word == "md" || word == "mkdir") return make_directory_command(io, arguments);
  if (word == "rd" || word == "rmdir") return remove_directory_command(io, arguments);
  if (word == "cd" || word == "chdir") return change_directory_command(io, arguments);
  if (word == "dir") return dir_command(io, arguments);
  if (word == "type") return type_command(io, arguments);
  if (word == "echo") return echo_command(io, line.tail);
  if (word == "rem") return kCommandDone;
  if (word == "exit") {
    exit_requested_ = true;
    return kCommandDone;
  }
  return refuse(io, "Unknown command " + word);
}

int Interpreter::run_program(const ParsedLine& line, CommandIo& io) {
  std::vector<ProgramCandidate> candidates = program_candidates(platform_, line.word);
  for (const ProgramCandidate& candidate : candidates) {
    if (candidate.batch) return run_batch(candidate, line, io);
    ProcessSpec spec;
    spec.program = candidate.host_path;
    spec.argv.push_back(candidate.host_path);
    spec.argv.insert(spec.argv.end(), line.arguments.begin(), line.arguments.end());
    spec.command_tail = line.tail;
    spec.environment = platform_.environment();
    if (io.input() != kStdin) spec.stdin_handle = io.input();
    if (io.output() != kStdout) spec.stdout_handle = io.output();
    Result<int> ended = platform_.run_process(spec);
    if (ended) return *ended;
    if (candidate.may_be_missing && ended.error() == DosError::file_not_found) continue;
    return refuse(
        io, "Cannot run " + candidate.shown_name + ": " + std::string(describe(ended.error())));
  }
  return refuse(io, "No command or program named " + line.word);
}

int Interpreter::run_batch(const ProgramCandidate& batch, const ParsedLine& line, CommandIo& io) {
  // A batch file that calls itself would otherwise never end.
  constexpr int kMostNestedBatches = 16;
  if (batch_depth_ >= kMostNestedBatches) return refuse(io, "Batch files nested too deeply");
  Result<std::vector<std::string>> lines = read_batch_lines(platform_, batch.shown_name);
  if (!lines) {
    return refuse(io,
                  "Cannot read " + batch.shown_name + ": " + std::string(describe(lines.error())));
  }
  std::vector<std::string> parameters = {line.word};
  parameters.insert(parameters.end(), line.arguments.begin(), line.arguments.end());

  // The batch file's redirections hold for every line in it.
  Handle outer_input = input_, outer_output = output_;
  input_ = io.input();
  output_ = io.output();
  ++batch_depth_;
  int status = kCommandDone;
  for (const std::string& text : *lines) {
    std::string substituted = substitute_parameters(text, parameters);
    std::string_view command = substituted;
    // "@" keeps DOS from showing a line; lines are never shown here, so it is only dropped.
    if (!command.empty() && command.front() == '@') command.remove_prefix(1);
    if (!command.empty() && command.front() == ':') continue;  // a label
    status = run_line(command);
    if (exit_requested_) break;
  }
  --batch_depth_;
  input_ = outer_input;
  output_ = outer_output;
  return status;
}

int Interpreter::run_prompt() {
  // The break keys end the program that runs, not the prompt.
  platform_.set_break_ignored(true);
  CommandIo io(platform_, kStdin, kStdout);
  // Lines that come from a file or a pipe are shown, so the screen reads as if they were typed.
  bool show_lines = !platform_.is_device(kStdin);
  while (!exit_requested_) {
    platform_.reload_state();
    io.write(prompt_text(platform_));
    std::optional<std::string> line = io.read_line();
    if (!line) {
      io.line("");
      break;
    }
    if (show_lines) io.line(*line);
    if (line->find_first_not_of(" \t") == std::string::npos) continue;
    run_line(*line);
    if (!exit_requested_) io.line("");
  }
  return kCommandDone;
}

int run_interpreter(Platform& platform, const std::vector<std::string>& arguments) {
  Interpreter interpreter(platform);
  if (arguments.empty()) return interpreter.run_prompt();
  std::optional<std::string> line = line_after_switch(arguments);
  if (!line) {
    CommandIo io(platform, kStdin, kStdout);
    return refuse(io, "Start with /C and a command line to run it, or with nothing for a prompt");
  }
  int status = interpreter.run_line(*line);
  record_line_status(platform, *line, status);
  return status;
}

}  // namespace kel
