// A real terminal for tests through tmux: what a program shows on the screen and how it takes
// keys, checked as a user would see them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_machine.h"

namespace kel::testing {

// A real terminal of its own for a test: a tmux server on a private socket with one session
// running a shell command, its pane read back as rows of text.
class TerminalSession {
 public:
  static bool available();

  explicit TerminalSession(const std::string& command, int columns = 100, int rows = 30);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool started() const { return started_; }
  std::string screen() const;
  std::vector<std::string> rows() const;
  // Row r, counted from 1, or empty when the pane has fewer rows.
  std::string row(std::size_t r) const;
  // Waits up to ten seconds for the screen to show the text; tells whether it did.
  bool wait_for(const std::string& text) const;
  // Waits up to ten seconds for the program in the pane to wait for a single key (its terminal
  // without line editing); tells whether it did.
  bool wait_for_key_wait() const;
  // tmux key names ("Enter", "C-c") or literal text, in order.
  void send_keys(const std::vector<std::string>& keys) const;

 private:
  ProcessOutput tmux(std::vector<std::string> arguments) const;

  std::string socket_;
  bool started_ = false;
};

// The text between single quotes for a POSIX shell.
std::string shell_quoted(const std::string& text);

}  // namespace kel::testing
