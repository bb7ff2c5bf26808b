// The machine's terminal calls: keystrokes, a hidden line, the cursor. Standard input and output
// themselves are the file calls' read and write on kStdin and kStdout. One part of Platform.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace kel {

// One keystroke from the keyboard: the bytes it sent (an extended key sends several).
struct Keystroke {
  std::string bytes;
};

struct CursorPosition {
  int row = 1;  // from 1
  int column = 1;
};

class TerminalCalls {
 public:
  virtual ~TerminalCalls() = default;

  // Terminal. Standard input and output go through read and write on kStdin and kStdout.
  // Waits for one keystroke on a terminal standard input, in raw mode (Ctrl-C is a key); the
  // terminal's modes are restored afterwards.
  virtual Result<Keystroke> read_keystroke() = 0;
  // As read_keystroke, but nothing when no key came within the time.
  virtual Result<std::optional<Keystroke>> read_keystroke_within(int milliseconds) = 0;
  // Drops every key typed so far and not yet read.
  virtual void discard_typed_keys() = 0;
  // Reads one line from standard input without showing it, as a password is asked for: on a
  // terminal with echo off (line editing stays), the modes restored afterwards, also when a
  // signal ends the program; elsewhere as it comes. The line end is not kept; none at the end of
  // the input ends the line too.
  virtual Result<std::string> read_hidden_line() = 0;
  // Where the terminal's cursor stands, when standard output is a terminal that tells.
  virtual std::optional<CursorPosition> cursor_position() = 0;
};

}  // namespace kel
