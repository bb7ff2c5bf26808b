// kel unpack on a real terminal: the notice shows, and a key typed blind answers the extractor.
#include <gtest/gtest.h>

#include "tests/support/terminal_session.h"

namespace kel {
namespace {

using testing::TempMachine;

TEST(ControllerTerminal, TheNoticeShowsAndATypedKeyAnswersTheExtractor) {
  if (!testing::TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  if (!testing::file_exists("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  for (const char* program : {"kelzip", "kelcmd", "pkunzip"}) {
    if (!testing::file_exists(testing::program(program))) GTEST_SKIP() << program << " not built";
  }
  TempMachine machine;
  std::string c = machine.drive_c();
  testing::make_folder(c + "/SRC");
  testing::make_folder(c + "/GAMES");
  testing::write_file(c + "/SRC/README.TXT", "from the archive\r\n");
  testing::run({"/bin/sh", "-c", "cd '" + c + "/SRC' && /usr/bin/zip -q GAME.ZIP README.TXT"});
  testing::write_file(c + "/GAMES/README.TXT", "the old one\r\n");

  std::string command = "KEL_MACHINE=" + testing::shell_quoted(machine.folder()) + " " +
                        testing::shell_quoted(testing::program("kel")) +
                        " unpack '\\SRC\\GAME.ZIP' 'C:\\GAMES'; echo \"kel ended $?\"; sleep 60";
  testing::TerminalSession terminal(command);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("WISH TO OVERWRITE THEM.")) << terminal.screen();
  std::string pane = terminal.screen();
  std::vector<std::string> rows = terminal.rows();
  ASSERT_GE(rows.size(), 14u) << pane;
  EXPECT_EQ(rows[9].substr(0, 7), std::string(7, ' '));
  EXPECT_EQ(rows[9].substr(7, 20), "IF PROGRAM IS NOT RE");
  EXPECT_EQ(rows[13].substr(7), "WISH TO OVERWRITE THEM.");
  // The question went into the capture file; the screen shows only the notice.
  EXPECT_EQ(pane.find("README.TXT"), std::string::npos) << pane;

  terminal.send_keys({"y"});
  terminal.wait_for("kel ended");
  pane = terminal.screen();
  EXPECT_NE(pane.find("kel ended 0"), std::string::npos) << pane;
  EXPECT_EQ(testing::read_file(c + "/GAMES/README.TXT"), "from the archive\r\n");
  EXPECT_NE(pane.find("current directory: C:\\GAMES"), std::string::npos) << pane;
}

}  // namespace
}  // namespace kel
