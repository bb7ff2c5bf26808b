// Where one command reads and writes, and the exit statuses of the interpreter's own commands:
// every built-in takes its input and output from here, so redirections reach them all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kel {

// Exit statuses of the interpreter's own commands.
inline constexpr int kCommandDone = 0;
inline constexpr int kCommandFailed = 1;

// Where one command reads and writes: the interpreter's standard input and output, or the files
// a redirection opened in their place. The interpreter's own messages go to the output as well,
// so they follow a redirection.
class CommandIo {
 public:
  CommandIo(Platform& platform, Handle input, Handle output)
      : platform_(platform), input_(input), output_(output) {}

  Platform& platform() { return platform_; }
  Handle input() const { return input_; }
  Handle output() const { return output_; }

  void write(std::string_view bytes);
  // The text and a DOS line end.
  void line(std::string_view text);
  // The next line of the input without its line end; nothing once the input has ended. Reads
  // one byte at a time so that a program started next finds the rest of the input unread.
  std::optional<std::string> read_line();

 private:
  Platform& platform_;
  Handle input_;
  Handle output_;
};

}  // namespace kel
