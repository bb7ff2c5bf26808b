// The output of a DOS line passed on, and the terminal's keys handed to its program.
#include "emulator/line_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/owned_fd.h"
#include "emulator/ending_signals.h"
#include "emulator/scratch_files.h"
#include "emulator/terminal_keys.h"

namespace kel::emulator {

void pass_on_output(int from, int to) {
  if (from < 0) return;
  if (!copy_rest(from, to)) {
    // A full disk or a closed pipe: the program runs on all the same, as DOS would have it.
  }
}

void KeysFromTerminal::start() {
  if (active_ || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  struct termios keys = saved_;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  restore_terminal_on_ending_signal(saved_);
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
  if (!active_) forget_terminal_on_ending_signal();
}

void KeysFromTerminal::stop() {
  if (active_) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    forget_terminal_on_ending_signal();
  }
  active_ = false;
}

void KeysFromTerminal::pass_on(const std::string& keys_file) {
  char typed[256];
  ssize_t got = ::read(STDIN_FILENO, typed, sizeof typed);
  if (got <= 0) {
    if (got == 0 || errno != EINTR) stop();
    return;
  }
  std::string pairs = keyboard_pairs(std::string_view(typed, static_cast<std::size_t>(got)));
  OwnedFd file(::open(keys_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  // Each key is two bytes, written in one go, so the launcher never reads half of one.
  if (!file.valid() || !write_all(file.get(), pairs)) {
    // The scratch folder is gone with its session; the keys have nowhere to go.
  }
}

}  // namespace kel::emulator
