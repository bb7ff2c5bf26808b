// A tmux session on a private socket, started, typed into and read back.
#include "tests/support/terminal_session.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace kel::testing {

namespace {

const char* const kTmux = "/usr/bin/tmux";
const char* const kSession = "test";

}  // namespace

bool TerminalSession::available() { return file_exists(kTmux); }

TerminalSession::TerminalSession(const std::string& command, int columns, int rows) {
  static std::atomic<int> sessions{0};
  socket_ = "kel-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
  started_ = tmux({"-f", "/dev/null", "new-session", "-d", "-s", kSession, "-x",
                   std::to_string(columns), "-y", std::to_string(rows), command})
                 .status == 0;
}

TerminalSession::~TerminalSession() { tmux({"kill-server"}); }

ProcessOutput TerminalSession::tmux(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {kTmux, "-L", socket_});
  return run(arguments);
}

std::string TerminalSession::screen() const {
  return tmux({"capture-pane", "-p", "-t", kSession}).out;
}

std::vector<std::string> TerminalSession::rows() const {
  std::istringstream pane(screen());
  std::vector<std::string> rows;
  for (std::string row; std::getline(pane, row);) rows.push_back(row);
  return rows;
}

std::string TerminalSession::row(std::size_t r) const {
  std::vector<std::string> all = rows();
  return r >= 1 && r <= all.size() ? all[r - 1] : std::string();
}

bool TerminalSession::wait_for(const std::string& text) const {
  return wait_until([&] { return screen().find(text) != std::string::npos; });
}

bool TerminalSession::wait_for_key_wait() const {
  std::string tty = tmux({"display-message", "-p", "-t", kSession, "#{pane_tty}"}).out;
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  if (tty.empty()) return false;
  return wait_until([&] {
    std::string modes = run({"/usr/bin/stty", "-a", "-F", tty}).out;
    return modes.find("-icanon") != std::string::npos;
  });
}

void TerminalSession::send_keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> arguments = {"send-keys", "-t", kSession};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  tmux(arguments);
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace kel::testing
