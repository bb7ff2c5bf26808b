// The prompt on a real terminal, through tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/command/command_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

TEST(PromptOnTerminal, ShowsTypedLinesOnceAndOutlivesCtrlC) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  CommandMachine machine;
  machine.make_directory("\\SRC");
  const std::string status_file = machine.machine().folder() + "/status";
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) + " " +
                              shell_quoted(program("kelcmd")) + "; echo $? > " +
                              shell_quoted(status_file) + "; sleep 60";
  TerminalSession terminal(command, 80, 25);
  ASSERT_TRUE(terminal.started());
  auto shows = [&](const std::string& text) { return terminal.wait_for(text); };

  ASSERT_TRUE(shows("C:\\KEL>")) << terminal.screen();
  terminal.send_keys({"cd\\src", "Enter"});
  ASSERT_TRUE(shows("C:\\SRC>")) << terminal.screen();
  terminal.send_keys({"echo lost", "C-c"});
  terminal.send_keys({"echo kept", "Enter"});
  ASSERT_TRUE(shows("kept\n")) << terminal.screen();

  std::vector<std::string> rows = terminal.rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], "C:\\KEL>cd\\src");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2].rfind("C:\\SRC>", 0), 0u) << rows[2];
  // The line cut short by Ctrl-C never ran.
  EXPECT_EQ(terminal.screen().find("\nlost"), std::string::npos) << terminal.screen();

  terminal.send_keys({"exit", "Enter"});
  ASSERT_TRUE(wait_until([&] {
    return file_exists(status_file) && read_file(status_file).find('\n') != std::string::npos;
  }));
  EXPECT_EQ(read_file(status_file), "0\n");
  EXPECT_EQ(machine.current_directory(), "C:\\SRC");
}

}  // namespace
}  // namespace kel::testing
