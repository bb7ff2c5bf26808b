// The files a line's "<", ">" and ">>" name, held open for as long as its command runs.
#pragma once

#include "command/command_io.h"
#include "command/line_parser.h"
#include "platform/owned_handle.h"

namespace kel {

// The files that a line's redirections name, open while its command runs and closed afterwards:
// the command has ended and its output is written by then, so a close has nobody left to tell.
class OpenedRedirections {
 public:
  OpenedRedirections(Platform& platform, Handle input, Handle output)
      : platform_(platform), input_(input), output_(output) {}

  // Opens the files; a refusal is told on the messages' output and nothing is left open.
  bool open(const Redirections& redirections, CommandIo& messages);

  Handle input() const { return opened_input_ ? opened_input_.get() : input_; }
  Handle output() const { return opened_output_ ? opened_output_.get() : output_; }

 private:
  Platform& platform_;
  Handle input_;
  Handle output_;
  OwnedHandle opened_input_;
  OwnedHandle opened_output_;
};

}  // namespace kel
