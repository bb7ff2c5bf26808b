// The terminal of the host: keystrokes in raw mode, the cursor's position, keys typed ahead, so
// the programs' key waits and questions work as on DOS.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/host_platform.h"

namespace kel {

namespace {

// The terminal modes in force before raw mode, put back also when a signal ends the program.
struct termios saved_modes;
volatile sig_atomic_t modes_saved = 0;

// Keys typed ahead stay to be read: a user answers several questions blind in a row.
void restore_modes() {
  if (modes_saved) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    modes_saved = 0;
  }
}

int ending_index(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return 0;
    case SIGHUP:
      return 1;
    case SIGINT:
      return 2;
    default:
      return 3;
  }
}

// How SIGTERM and SIGHUP were handled before raw mode: a handler there (the emulator bridge's,
// which removes its scratch folder) still runs once the modes are back. The break keys' signals
// end the program outright, as before.
struct sigaction handled_before_raw[2];

bool chained(int signal_number) { return signal_number == SIGTERM || signal_number == SIGHUP; }

void restore_and_reraise(int signal_number) {
  restore_modes();
  if (chained(signal_number)) {
    ::sigaction(signal_number, &handled_before_raw[ending_index(signal_number)], nullptr);
  } else {
    ::signal(signal_number, SIG_DFL);
  }
  ::raise(signal_number);
}

enum class Mode {
  raw,     // no echo, no line editing, no signals from keys
  hidden,  // lines edited and ended as usual, but nothing typed is shown
};

// A changed mode for as long as it lives. A signal that would end the program puts the modes
// back first; one the program ignores stays ignored.
class RawMode {
 public:
  explicit RawMode(Mode mode = Mode::raw) {
    if (::tcgetattr(STDIN_FILENO, &saved_modes) != 0) return;
    modes_saved = 1;
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
      struct sigaction action {};
      action.sa_handler = restore_and_reraise;
      ::sigemptyset(&action.sa_mask);
      struct sigaction& previous = previous_[ending_index(signal_number)];
      if (chained(signal_number) && ::sigaction(signal_number, nullptr, &previous) == 0 &&
          previous.sa_handler != restore_and_reraise) {
        handled_before_raw[ending_index(signal_number)] = previous;
      }
      ::sigaction(signal_number, &action, &previous);
      if (previous.sa_handler == SIG_IGN) ::sigaction(signal_number, &previous, nullptr);
    }
    struct termios changed = saved_modes;
    if (mode == Mode::hidden) {
      changed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    } else {
      changed.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
      changed.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
      changed.c_cc[VMIN] = 1;
      changed.c_cc[VTIME] = 0;
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &changed);
  }
  ~RawMode() {
    if (!modes_saved) return;
    restore_modes();
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
      ::sigaction(signal_number, &previous_[ending_index(signal_number)], nullptr);
    }
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool active() const { return modes_saved; }

 private:
  struct sigaction previous_[4];
};

// One byte if it arrives within the time, for the tail of an escape sequence.
bool read_byte_within(int milliseconds, char& byte) {
  struct pollfd wanted = {STDIN_FILENO, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&wanted, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  return ::read(STDIN_FILENO, &byte, 1) == 1;
}

}  // namespace

Result<Keystroke> HostPlatform::read_keystroke() {
  Result<std::optional<Keystroke>> key = read_keystroke_within(-1);
  if (!key) return key.error();
  if (!*key) return DosError::device_error;
  return **key;
}

Result<std::optional<Keystroke>> HostPlatform::read_keystroke_within(int milliseconds) {
  RawMode raw;
  if (!raw.active()) return DosError::invalid_handle;
  Keystroke key;
  char byte;
  if (milliseconds >= 0) {
    struct pollfd wanted = {STDIN_FILENO, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&wanted, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return std::optional<Keystroke>();
  }
  ssize_t got;
  do {
    got = ::read(STDIN_FILENO, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return DosError::device_error;
  key.bytes += byte;
  if (byte != '\x1b') return std::optional<Keystroke>(key);
  // An extended key sends an escape sequence; all of it is one keystroke.
  if (!read_byte_within(50, byte)) return std::optional<Keystroke>(key);
  key.bytes += byte;
  if (byte == 'O') {
    if (read_byte_within(50, byte)) key.bytes += byte;
  } else if (byte == '[') {
    while (read_byte_within(50, byte)) {
      key.bytes += byte;
      if (byte >= 0x40 && byte <= 0x7e) break;
    }
  }
  return std::optional<Keystroke>(key);
}

void HostPlatform::discard_typed_keys() {
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

Result<std::string> HostPlatform::read_hidden_line() {
  std::optional<RawMode> hidden;
  if (::isatty(STDIN_FILENO)) hidden.emplace(Mode::hidden);
  std::string line;
  char byte;
  while (true) {
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DosError::device_error;
    if (got == 0 || byte == '\n' || byte == '\r') return line;
    line += byte;
  }
}

std::optional<CursorPosition> HostPlatform::cursor_position() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return std::nullopt;
  RawMode raw;
  if (!raw.active()) return std::nullopt;
  const char query[] = "\x1b[6n";
  if (::write(STDOUT_FILENO, query, sizeof query - 1) != sizeof query - 1) return std::nullopt;
  std::string reply;
  char byte;
  while (reply.size() < 32 && read_byte_within(200, byte)) {
    reply += byte;
    if (byte == 'R') break;
  }
  int row = 0, column = 0;
  std::size_t start = reply.rfind("\x1b[");
  if (start == std::string::npos ||
      std::sscanf(reply.c_str() + start, "\x1b[%d;%dR", &row, &column) != 2) {
    return std::nullopt;
  }
  return CursorPosition{row, column};
}

}  // namespace kel
