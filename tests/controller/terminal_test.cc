// kel unpack on a real terminal: the notice shows, and a key typed blind answers the extractor.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

std::string tmux(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/bin/tmux", "-L", "kel-controller-test"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing::run(argv).out;
}

// Waits until the pane shows the text; gives the pane as it stood then.
std::string wait_for(const std::string& text) {
  std::string pane;
  for (int i = 0; i < 100; ++i) {
    pane = tmux({"capture-pane", "-p", "-t", "kel"});
    if (pane.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pane;
}

std::vector<std::string> rows_of(const std::string& pane) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < pane.size()) {
    std::size_t end = pane.find('\n', start);
    if (end == std::string::npos) end = pane.size();
    rows.push_back(pane.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

TEST(ControllerTerminal, TheNoticeShowsAndATypedKeyAnswersTheExtractor) {
  for (const char* needed : {"/usr/bin/tmux", "/usr/bin/zip"}) {
    if (!testing::file_exists(needed)) GTEST_SKIP() << needed << " is not installed";
  }
  for (const char* program : {"kelzip", "command", "pkunzip"}) {
    if (!testing::file_exists(testing::program(program))) GTEST_SKIP() << program << " not built";
  }
  TempMachine machine;
  std::string c = machine.drive_c();
  testing::make_folder(c + "/SRC");
  testing::make_folder(c + "/GAMES");
  testing::write_file(c + "/SRC/README.TXT", "from the archive\r\n");
  testing::run({"/bin/sh", "-c", "cd '" + c + "/SRC' && /usr/bin/zip -q GAME.ZIP README.TXT"});
  testing::write_file(c + "/GAMES/README.TXT", "the old one\r\n");

  std::string command = "KEL_MACHINE='" + machine.folder() + "' '" + testing::program("kel") +
                        "' unpack '\\SRC\\GAME.ZIP' 'C:\\GAMES'; echo \"kel ended $?\"; sleep 60";
  tmux({"kill-server"});
  tmux({"new-session", "-d", "-s", "kel", "-x", "100", "-y", "30", command});
  std::string pane = wait_for("WISH TO OVERWRITE THEM.");
  std::vector<std::string> rows = rows_of(pane);
  ASSERT_GE(rows.size(), 14u) << pane;
  EXPECT_EQ(rows[9].substr(0, 7), std::string(7, ' '));
  EXPECT_EQ(rows[9].substr(7, 20), "IF PROGRAM IS NOT RE");
  EXPECT_EQ(rows[13].substr(7), "WISH TO OVERWRITE THEM.");
  // The question went into the capture file; the screen shows only the notice.
  EXPECT_EQ(pane.find("README.TXT"), std::string::npos) << pane;

  tmux({"send-keys", "-t", "kel", "y"});
  pane = wait_for("kel ended");
  tmux({"kill-server"});
  EXPECT_NE(pane.find("kel ended 0"), std::string::npos) << pane;
  EXPECT_EQ(testing::read_file(c + "/GAMES/README.TXT"), "from the archive\r\n");
  EXPECT_NE(pane.find("current directory: C:\\GAMES"), std::string::npos) << pane;
}

}  // namespace
}  // namespace kel
