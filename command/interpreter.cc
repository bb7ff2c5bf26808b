// The dispatcher: every line goes through here to a command of its own, a statement of the
// batch language (batch_statements.cc, over conditions.h, loops.h and environment_commands.h),
// a batch file (batch_run.cc, over batch_file.h) or a program.
#include "command/interpreter.h"

#include <memory>

#include "base/environment_value.h"
#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/environment_commands.h"
#include "command/line_status.h"
#include "command/redirection.h"
#include "platform/dos_path.h"
#include "platform/program_rules.h"
#include "platform/temporary_files.h"

namespace kel {

namespace {

// DOS takes no longer command line: its keyboard buffer and a program's command tail hold 127.
constexpr std::size_t kLongestLine = 127;

// What a host program ends with when the interrupt key stopped it.
constexpr int kStoppedByBreak = 128 + 2;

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

// What LOADHIGH runs: its tail less the region switches (/L:1,1000;2 and /S) before the program.
std::string without_load_switches(std::string_view tail) {
  tail = trim_left(tail);
  while (!tail.empty() && tail.front() == '/') {
    std::size_t end = tail.find_first_of(" \t");
    tail = trim_left(end == std::string_view::npos ? std::string_view() : tail.substr(end));
  }
  return std::string(tail);
}

// REM lines and labels are skipped whole, redirection signs and all.
bool is_remark(std::string_view text) {
  text = trim_left(text);
  if (!text.empty() && text.front() == ':') return true;
  if (text.size() < 3 || dos_upper(text.substr(0, 3)) != "REM") return false;
  return text.size() == 3 || text[3] == ' ' || text[3] == '\t' || text[3] == '.';
}

}  // namespace

Interpreter::Interpreter(Platform& platform)
    : platform_(platform), environment_(platform.environment()) {}

int Interpreter::run_line(std::string_view text) {
  CommandIo plain(platform_, input_, output_);
  if (is_remark(text)) return kCommandDone;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  if (text.size() > kLongestLine) return refuse(plain, "Line too long");
  std::vector<std::string_view> commands = split_pipeline(text);
  if (commands.size() > 1) return run_pipeline(commands, plain);
  return run_command(text);
}

int Interpreter::run_command(std::string_view text) {
  CommandIo plain(platform_, input_, output_);
  Result<ParsedLine> line = parse_command_line(text);
  if (!line) return refuse(plain, line.error().message());
  OpenedRedirections opened(platform_, input_, output_);
  if (!opened.open(line->redirections, plain)) return kCommandFailed;
  CommandIo io(platform_, opened.input(), opened.output());
  return run_parsed(*line, io);
}

std::string Interpreter::pipe_directory() {
  std::optional<std::string> temp = environment_.get("TEMP");
  if (temp && !temp->empty()) {
    Result<ResolvedPath> place = platform_.resolve(*temp);
    if (place && place->exists && place->is_directory) return join_dos(place->dos, "");
  }
  return std::string(1, platform_.current_drive()) + ":\\";
}

int Interpreter::run_pipeline(const std::vector<std::string_view>& commands, CommandIo& messages) {
  for (std::string_view command : commands) {
    if (command.find_first_not_of(" \t") == std::string_view::npos) {
      return refuse(messages, "Syntax error: no command beside |");
    }
  }
  std::string directory = pipe_directory();
  remove_stale_temporaries(platform_, directory, kPipeTemporary);
  // The break key ends the command that runs; the pipeline then stops and its files go.
  bool noting = batch_ == nullptr;
  if (noting) {
    platform_.note_break_keys();
    (void)platform_.break_pressed();
  }
  Handle outer_input = input_, outer_output = output_;
  std::unique_ptr<OwnedTemporary> reading;
  int status = kCommandDone;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    bool last = i + 1 == commands.size();
    std::unique_ptr<OwnedTemporary> writing;
    if (!last) {
      writing = std::make_unique<OwnedTemporary>(platform_, kPipeTemporary);
      Status made = writing->create(directory);
      if (made != DosError::none) {
        status = refuse_with(messages, "Cannot make the pipe's file in " + directory, made);
        break;
      }
    }
    input_ = reading ? reading->handle() : outer_input;
    output_ = writing ? writing->handle() : outer_output;
    status = run_command(commands[i]);
    input_ = outer_input;
    output_ = outer_output;
    bool stopped = status == kStoppedByBreak || (noting && platform_.break_pressed());
    if (stopped || exit_requested_ || (batch_ && batch_->ended())) break;
    if (writing) {
      Result<std::uint64_t> start = platform_.seek(writing->handle(), 0, Whence::begin);
      if (!start) {
        status =
            refuse_with(messages, "Cannot read the pipe's file " + writing->name(), start.error());
        break;
      }
    }
    reading = std::move(writing);
  }
  if (noting) platform_.set_break_ignored(at_prompt_);
  return status;
}

int Interpreter::run_parsed(const ParsedLine& line, CommandIo& io) {
  switch (line.kind) {
    case CommandKind::empty:
      return kCommandDone;
    case CommandKind::drive:
      return change_drive_command(io, line.word);
    case CommandKind::builtin:
      if (stands_for_dos_program(line.word) &&
          find_dos_program(platform_, line.written, environment_.dos_path_directories())) {
        ParsedLine program = line;
        program.kind = CommandKind::program;
        program.word = line.written;
        return run_program(program, io);
      }
      return run_builtin(line, io);
    case CommandKind::program:
      return run_program(line, io);
  }
  return kCommandFailed;
}

int Interpreter::run_builtin(const ParsedLine& line, CommandIo& io) {
  const std::string& word = line.word;
  const Arguments& arguments = line.arguments;
  // The forms the suite's programs pass.
  if (word == "erase" || word == "del") return erase_command(io, arguments);
  if (word == "copy") return copy_command(io, arguments);
  if (word == "md" || word == "mkdir") return make_directory_command(io, arguments);
  if (word == "rd" || word == "rmdir") return remove_directory_command(io, arguments);
  if (word == "cd" || word == "chdir") return change_directory_command(io, arguments);
  // Files and the console.
  if (word == "dir") return dir_command(io, arguments);
  if (word == "type") return type_command(io, arguments);
  if (word == "ren" || word == "rename") return rename_command(io, arguments);
  if (word == "attrib") return errorlevel_ = attrib_command(io, arguments);
  if (word == "echo") return echo_command(io, line.tail, echo_on_);
  if (word == "pause") return pause_statement(io);
  if (word == "choice") return choice_statement(line, io);
  if (word == "xcopy" || word == "move" || word == "deltree") return tree_statement(line, io);
  if (word == "cls") return cls_command(io);
  if (word == "ver") return ver_command(io);
  if (word == "vol") return vol_command(io, arguments);
  if (word == "label") return label_command(io);
  if (word == "date") return date_command(io, arguments);
  if (word == "time") return time_command(io, arguments);
  if (word == "rem") return kCommandDone;
  if (word == "break") return break_command(io, line.tail, break_on_);
  if (word == "verify") return verify_command(io, line.tail, verify_on_);
  if (word == "ctty") return ctty_command(io, arguments);
  if (word == "truename") return truename_command(io, arguments);
  // The machine has no upper memory to load into: the program runs as it would without.
  if (word == "lh" || word == "loadhigh") return run_inner(without_load_switches(line.tail), io);
  // DOS's filters are programs there, so each leaves its status as the errorlevel.
  if (word == "find") return errorlevel_ = find_command(io, line.tail);
  if (word == "sort") return errorlevel_ = sort_command(io, arguments);
  if (word == "more") return more_statement(line, io);
  // The batch language.
  if (word == "if") return if_statement(line, io);
  if (word == "for") return for_statement(line, io);
  if (word == "goto") return goto_statement(line, io);
  if (word == "call") return call_statement(line, io);
  if (word == "shift") {
    if (batch_) batch_->shift();
    return kCommandDone;
  }
  if (word == "set") return set_command(io, environment_, line.tail);
  if (word == "path") return path_command(io, environment_, line.tail);
  if (word == "prompt") return prompt_command(io, environment_, line.tail);
  if (word == "exit") {
    exit_requested_ = true;
    return kCommandDone;
  }
  return refuse(io, "Unknown command " + word);
}

int Interpreter::run_inner(std::string_view command, CommandIo& io) {
  Handle outer_input = input_, outer_output = output_;
  input_ = io.input();
  output_ = io.output();
  int status = run_line(command);
  input_ = outer_input;
  output_ = outer_output;
  return status;
}

int Interpreter::run_program(const ParsedLine& line, CommandIo& io) {
  bool called = std::exchange(calling_, false);
  // A host path ("/usr/bin/sh", "../../bin/sh") is no DOS program's name: DOS reads the slash
  // as a switch, and the machine starts nothing of the host by its path.
  std::string first = line.word + line.tail.substr(0, line.tail.find_first_of(" \t"));
  if (first.find('/') != std::string::npos &&
      line.word.find_first_not_of('.') == std::string::npos) {
    return not_started(io, Error::in_words(host_program_refusal(first), DosError::bad_format));
  }
  std::vector<ProgramCandidate> candidates =
      program_candidates(platform_, line.word, environment_.dos_path_directories());
  for (const ProgramCandidate& candidate : candidates) {
    if (candidate.batch) {
      if (batch_ && !called) {
        // Without CALL the new batch file takes the place of the one that runs, as in DOS.
        std::vector<std::string> parameters = {line.word};
        parameters.insert(parameters.end(), line.arguments.begin(), line.arguments.end());
        batch_->replace(candidate.shown_name, std::move(parameters));
        return kCommandDone;
      }
      return run_batch(candidate, line, io);
    }
    ProcessSpec spec;
    spec.program = candidate.host_path;
    spec.argv.push_back(candidate.host_path);
    spec.argv.insert(spec.argv.end(), line.arguments.begin(), line.arguments.end());
    spec.command_tail = line.tail;
    // Host and DOS programs alike: the host's search path in PATH, DOS's in KEL_DOS_PATH, which
    // the machine hands a DOS program as its PATH.
    spec.environment = environment_.for_program();
    if (io.input() != kStdin) spec.stdin_handle = io.input();
    if (io.output() != kStdout) spec.stdout_handle = io.output();
    Result<int> ended = platform_.run_process(spec);
    if (ended) {
      errorlevel_ = *ended;
      last_start_ = ProgramStart::started;
      if (*ended == kStoppedByBreak && batch_) ask_to_terminate();
      return *ended;
    }
    if (candidate.may_be_missing && ended.error() == DosError::file_not_found) continue;
    return not_started(io, ended.error(), "Cannot run " + candidate.shown_name);
  }
  return not_started(
      io, Error::in_words("No command or program named " + line.word, DosError::file_not_found));
}

int Interpreter::not_started(CommandIo& io, const Error& why, std::string_view what) {
  // A batch file can test for a program that could not start, as for one that failed.
  errorlevel_ = kCommandFailed;
  bool missing = why == DosError::file_not_found || why == DosError::path_not_found;
  last_start_ = missing ? ProgramStart::not_found : ProgramStart::not_runnable;
  return refuse_with(io, what, why);
}

int Interpreter::run_prompt() {
  // The break keys end the program that runs, not the prompt.
  at_prompt_ = true;
  platform_.set_break_ignored(true);
  CommandIo io(platform_, kStdin, kStdout);
  // Lines that come from a file or a pipe are shown, so the screen reads as if they were typed.
  bool show_lines = !platform_.is_device(kStdin);
  while (!exit_requested_) {
    // A state that cannot be read again leaves the last one in force; the next change that
    // needs it names the problem.
    (void)platform_.reload_state();
    io.write(prompt_text(platform_, environment_));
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
  bool errorlevel_wanted =
      environment_value(platform.environment(), kBatchStatusVariable) == "errorlevel";
  if (errorlevel_wanted && interpreter.ran_batch_file()) status = interpreter.errorlevel();
  // The line has run: its status stands, and the caller that reads the record is told on
  // standard error that this outcome is missing from it.
  if (Status recorded = record_line_status(platform, *line, status, interpreter.last_start());
      recorded.failed()) {
    CommandIo messages(platform, kStdin, kStderr);
    messages.line("The outcome of the line cannot be recorded: " + recorded.message());
  }
  return status;
}

}  // namespace kel
