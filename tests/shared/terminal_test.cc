// The console on a real terminal through tmux: positions, key waits and the failure report, as a
// user sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_machine.h"

namespace kel::testing {
namespace {

std::string shell_output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    ::pclose(pipe);
  }
  return text;
}

// A tmux session of its own, 100 by 30, running one command.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& command)
      : socket_("kel-shared-" + std::to_string(::getpid())) {
    shell_output(tmux() + " new-session -d -x 100 -y 30 '" + command + "'");
  }
  ~TmuxSession() { shell_output(tmux() + " kill-server 2>/dev/null"); }

  std::vector<std::string> screen() {
    std::istringstream text(shell_output(tmux() + " capture-pane -p"));
    std::vector<std::string> rows;
    for (std::string row; std::getline(text, row);) rows.push_back(row);
    rows.resize(30);
    return rows;
  }
  // Waits until a row holds the text; the rows as they were then.
  std::vector<std::string> wait_for(const std::string& text) {
    for (int tries = 0; tries < 100; ++tries) {
      std::vector<std::string> rows = screen();
      for (const std::string& row : rows) {
        if (row.find(text) != std::string::npos) return rows;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "never showed: " << text;
    return screen();
  }
  void send_keys(const std::string& keys) { shell_output(tmux() + " send-keys " + keys); }

 private:
  std::string tmux() { return "tmux -L " + socket_; }
  std::string socket_;
};

TEST(Terminal, PositionsKeyWaitsAndTheReportOnARealTerminal) {
  if (shell_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  TempMachine machine;
  std::string done = machine.folder() + "/exit-code";
  TmuxSession session("KEL_MACHINE=" + machine.folder() + " " + CONSOLE_DEMO + "; echo $? > " +
                      done + "; sleep 60");

  std::vector<std::string> rows = session.wait_for("Row ten");
  EXPECT_EQ(rows[9].substr(0, 11), "    Row ten");
  EXPECT_EQ(rows[24].substr(70, 6), "Bottom");
  for (int r : {0, 8, 10, 11, 23}) EXPECT_EQ(rows[r].find_first_not_of(' '), std::string::npos);

  // Ctrl-C is a key like any other: the program goes on.
  session.send_keys("C-c");
  rows = session.wait_for("Got a key");
  EXPECT_EQ(rows[11].substr(0, 9), "Got a key");

  rows = session.wait_for("Hit any key to return to system");
  EXPECT_EQ(rows[13], "Path not found in module KELZIP   at address step 5");
  EXPECT_EQ(rows[15], "Hit any key to return to system");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(file_exists(done)) << "the report waits for a key";
  session.send_keys("x");
  for (int tries = 0; tries < 100 && !file_exists(done); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(file_exists(done));
  EXPECT_EQ(read_file(done), "76\n");
}

}  // namespace
}  // namespace kel::testing
