// The console on a real terminal through tmux: positions, key waits and the failure report, as a
// user sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

// The screen's 30 rows once it shows the text.
std::vector<std::string> rows_showing(const TerminalSession& session, const std::string& text) {
  EXPECT_TRUE(session.wait_for(text)) << "never showed: " << text;
  std::vector<std::string> rows = session.rows();
  rows.resize(30);
  return rows;
}

TEST(Terminal, PositionsKeyWaitsAndTheReportOnARealTerminal) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempMachine machine;
  std::string done = machine.folder() + "/exit-code";
  TerminalSession session(
      "KEL_MACHINE=" + machine.folder() + " " + CONSOLE_DEMO + "; echo $? > " + done + "; sleep 60",
      100, 30);

  std::vector<std::string> rows = rows_showing(session, "Row ten");
  EXPECT_EQ(rows[9].substr(0, 11), "    Row ten");
  EXPECT_EQ(rows[24].substr(70, 6), "Bottom");
  for (int r : {0, 8, 10, 11, 23}) EXPECT_EQ(rows[r].find_first_not_of(' '), std::string::npos);

  // Ctrl-C is a key like any other: the program goes on. Sent only once the program waits for a
  // key, as before that the terminal would make it the break signal.
  ASSERT_TRUE(session.wait_for_key_wait()) << "the program waits for a key";
  session.send_keys({"C-c"});
  rows = rows_showing(session, "Got a key");
  EXPECT_EQ(rows[11].substr(0, 9), "Got a key");

  rows = rows_showing(session, "Hit any key to return to system");
  EXPECT_EQ(rows[13], "Path not found in module KELZIP   at address step 5");
  EXPECT_EQ(rows[15], "Hit any key to return to system");
  ASSERT_TRUE(session.wait_for_key_wait()) << "the report waits for a key";
  EXPECT_FALSE(file_exists(done)) << "the report waits for a key";
  session.send_keys({"x"});
  ASSERT_TRUE(wait_until([&] { return holds_a_line(done); }));
  EXPECT_EQ(read_file(done), "76\n");
}

}  // namespace
}  // namespace kel::testing
