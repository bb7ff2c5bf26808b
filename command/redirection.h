// The files a line's "<", ">" and ">>" name, held open for as long as its command runs.
#pragma once

#include <optional>

#include "command/command_io.h"
#include "command/line_parser.h"

namespace kel {

// The files that a line's redirections name, open while its command runs and closed afterwards.
class OpenedRedirections {
 public:
  OpenedRedirections(Platform& platform, Handle input, Handle output)
      : platform_(platform), input_(input), output_(output) {}
  ~OpenedRedirections();
  OpenedRedirections(const OpenedRedirections&) = delete;
  OpenedRedirections& operator=(const OpenedRedirections&) = delete;

  // Opens the files; a refusal is told on the messages' output and nothing is left open.
  bool open(const Redirections& redirections, CommandIo& messages);

  Handle input() const { return opened_input_.value_or(input_); }
  Handle output() const { return opened_output_.value_or(output_); }

 private:
  Platform& platform_;
  Handle input_;
  Handle output_;
  std::optional<Handle> opened_input_;
  std::optional<Handle> opened_output_;
};

}  // namespace kel
