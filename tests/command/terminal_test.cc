// The prompt on a real terminal, through tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/command/command_machine.h"

namespace kel::testing {
namespace {

const char* const kTmux = "/usr/bin/tmux";

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Terminal {
 public:
  Terminal() : socket_("kel-command-" + std::to_string(::getpid())) {}
  ~Terminal() { tmux({"kill-server"}); }

  ProcessOutput tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {kTmux, "-L", socket_});
    return run(arguments);
  }
  std::string screen() const { return tmux({"capture-pane", "-p", "-t", "prompt"}).out; }
  std::vector<std::string> rows() const {
    std::istringstream pane(screen());
    std::vector<std::string> rows;
    for (std::string row; std::getline(pane, row);) rows.push_back(row);
    return rows;
  }
  void type(const std::string& keys) const { tmux({"send-keys", "-t", "prompt", keys, "Enter"}); }

 private:
  std::string socket_;
};

template <typename Condition>
bool wait_for(Condition condition) {
  for (int tries = 0; tries < 100; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(PromptOnTerminal, ShowsTypedLinesOnceAndOutlivesCtrlC) {
  if (!file_exists(kTmux)) GTEST_SKIP() << "tmux is not installed";
  CommandMachine machine;
  machine.make_directory("\\SRC");
  const std::string status_file = machine.machine().folder() + "/status";
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) + " " +
                              shell_quoted(program("command")) + "; echo $? > " +
                              shell_quoted(status_file) + "; sleep 60";
  Terminal terminal;
  ProcessOutput started =
      terminal.tmux({"new-session", "-d", "-s", "prompt", "-x", "80", "-y", "25", command});
  ASSERT_EQ(started.status, 0) << started.err;
  auto shows = [&](const std::string& text) {
    return wait_for([&] { return terminal.screen().find(text) != std::string::npos; });
  };

  ASSERT_TRUE(shows("C:\\KEL>")) << terminal.screen();
  terminal.type("cd\\src");
  ASSERT_TRUE(shows("C:\\SRC>")) << terminal.screen();
  terminal.tmux({"send-keys", "-t", "prompt", "echo lost", "C-c"});
  terminal.type("echo kept");
  ASSERT_TRUE(shows("kept\n")) << terminal.screen();

  std::vector<std::string> rows = terminal.rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], "C:\\KEL>cd\\src");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2].rfind("C:\\SRC>", 0), 0u) << rows[2];
  // The line cut short by Ctrl-C never ran.
  EXPECT_EQ(terminal.screen().find("\nlost"), std::string::npos) << terminal.screen();

  terminal.type("exit");
  ASSERT_TRUE(wait_for([&] {
    return file_exists(status_file) && read_file(status_file).find('\n') != std::string::npos;
  }));
  EXPECT_EQ(read_file(status_file), "0\n");
  EXPECT_EQ(machine.current_directory(), "C:\\SRC");
}

}  // namespace
}  // namespace kel::testing
