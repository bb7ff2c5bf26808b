// Composing command lines, starting the interpreter COMSPEC names on them, and changing a
// drive's current directory, each refusal turned into the suite's failure.
#include "shared/command_runner.h"

#include <new>

#include "shared/failure.h"

namespace kel {

namespace {

constexpr std::string_view kInterpreterVariable = "COMSPEC=";
constexpr std::string_view kDefaultInterpreter = "\\COMMAND.COM";

bool could_redirect(std::string_view value) {
  for (char c : value) {
    if (c == '<' || c == '>' || c == '|' || static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

// The interpreter that the first entry spelt exactly "COMSPEC=" names, taken as it stands.
std::string interpreter_path(Platform& platform) {
  for (const std::string& entry : platform.environment()) {
    if (entry.compare(0, kInterpreterVariable.size(), kInterpreterVariable) == 0) {
      return entry.substr(kInterpreterVariable.size());
    }
  }
  return std::string(kDefaultInterpreter);
}

}  // namespace

Text compose_command(std::initializer_list<CommandPiece> pieces) {
  std::size_t total = 0;
  for (const CommandPiece& piece : pieces) {
    if (piece.is_value && could_redirect(piece.text)) raise_failure(failure::bad_file_name);
    total += piece.text.size();
  }
  if (total > kMaxText) raise_failure(failure::illegal_function_call);
  try {
    Text line;
    line.reserve(total);
    for (const CommandPiece& piece : pieces) line += piece.text;
    return line;
  } catch (const std::bad_alloc&) {
    raise_failure(failure::out_of_string_space);
  }
}

CommandRunner::CommandRunner(Platform& platform, Console& console)
    : platform_(platform), console_(console) {}

void CommandRunner::run_command_line(std::string_view command_line) {
  if (command_line.size() > kMaxCommandLine) raise_failure(failure::illegal_function_call);

  Result<ResolvedPath> interpreter = platform_.resolve(interpreter_path(platform_));
  if (!interpreter || !interpreter->exists || interpreter->is_directory) {
    raise_failure(failure::illegal_function_call);
  }
  ProcessSpec spec;
  spec.program = interpreter->host;
  spec.argv.push_back(interpreter->host);
  if (!command_line.empty()) spec.argv.push_back("/C " + std::string(command_line));
  spec.environment = platform_.environment();

  // The break keys stay ignored here while the program waits; the interpreter gets them back
  // in their default state, so they end the interpreter and not the program.
  Result<int> ended = platform_.run_process(spec);
  platform_.set_break_ignored(true);
  console_.take_position_from_terminal();
  if (!ended) {
    raise_failure(ended.error() == DosError::out_of_memory ? failure::out_of_memory
                                                           : failure::illegal_function_call,
                  ended.error().about(spec.program));
  }
  // The interpreter's exit status says nothing the program looks at.
}

void CommandRunner::change_directory(std::string_view path) {
  Status changed = platform_.change_directory(path);
  if (changed == DosError::none) return;
  raise_failure(changed == DosError::access_denied ? failure::path_file_access_error
                                                   : failure::path_not_found,
                changed.about(path));
}

}  // namespace kel
