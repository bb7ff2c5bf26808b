// The console on a real machine with a scripted terminal: the screen corner, positions, the
// scrolling text area and row 25, redirected output and the key wait.
#include "shared/console.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/failure.h"
#include "tests/shared/scripted_platform.h"
#include "tests/support/temp_machine.h"

namespace kel::testing {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    platform_.stdout_is_terminal = true;
    platform_.stdin_is_terminal = true;
  }
  std::string row(int r) {
    std::string text = console_.screen_row(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  TempMachine machine_;
  std::unique_ptr<HostPlatform> host_ = machine_.open();
  ScriptedPlatform platform_{*host_};
  Console console_{platform_};
};

TEST_F(ConsoleTest, ClearBlanksTheScreenCornerAndGoesHome) {
  console_.write_text_at("junk", 25, 70);
  platform_.output.clear();
  console_.clear_screen();
  for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(console_.screen_row(r), std::string(80, ' '));
  EXPECT_EQ(console_.row(), 1);
  EXPECT_EQ(console_.column(), 1);
  EXPECT_NE(platform_.output.find("\x1b[25;1H" + std::string(80, ' ')), std::string::npos);
  EXPECT_EQ(platform_.output.substr(platform_.output.size() - 6), "\x1b[1;1H");
  EXPECT_EQ(platform_.output.find("\x1b[2J"), std::string::npos) << "beside the corner stays";
}

TEST_F(ConsoleTest, WritesAtThePositionAndGoesToTheNextLine) {
  console_.write_text_at("Hello", 10, 5);
  EXPECT_EQ(row(10), "    Hello");
  EXPECT_EQ(console_.row(), 11);
  EXPECT_EQ(console_.column(), 1);
  EXPECT_EQ(platform_.output, "\x1b[10;5HHello\x1b[11;1H");
}

TEST_F(ConsoleTest, APositionOutsideTheScreenWritesNothing) {
  for (auto [r, c] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}}) {
    EXPECT_EQ(failure_of([&, r = r, c = c] { console_.write_text_at("x", r, c); }), 5)
        << r << "," << c;
  }
  EXPECT_EQ(platform_.output, "");
  EXPECT_EQ(console_.row(), 1);
  for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(row(r), "");
}

TEST_F(ConsoleTest, ACharacterBeyondColumn80GoesOnTheNextRow) {
  console_.write_text_at("abcdefghij", 3, 75);
  EXPECT_EQ(console_.screen_row(3).substr(74), "abcdef");
  EXPECT_EQ(row(4), "ghij");
  EXPECT_EQ(console_.row(), 5);
  console_.write_text_at(std::string(80, 'f'), 7, 1);  // fills the row exactly
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(console_.row(), 8);
}

TEST_F(ConsoleTest, TheTextAreaScrollsAndRow25Stays) {
  console_.write_text_at("first", 1, 1);
  console_.write_text_at("second", 2, 1);
  console_.write_text_at("status", 25, 1);  // scrolls rows 1 to 24 and goes to row 24
  EXPECT_EQ(row(1), "second");
  EXPECT_EQ(row(25), "status");
  EXPECT_EQ(console_.row(), 24);
  platform_.output.clear();
  console_.write_text_at("last", 24, 1);
  EXPECT_EQ(row(23), "last");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(25), "status");
  EXPECT_EQ(console_.row(), 24);
  EXPECT_EQ(console_.column(), 1);
  // The terminal scrolls only its first 24 rows, and is left without a scroll region.
  EXPECT_EQ(platform_.output, "\x1b[24;1Hlast\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H");
}

TEST_F(ConsoleTest, RedirectedOutputGetsTheTextAndALineEnd) {
  platform_.stdout_is_terminal = false;
  console_.clear_screen();
  console_.write_text_at("Unpacking", 12, 20);
  console_.write_text_at("", 13, 1);
  EXPECT_EQ(platform_.output, "Unpacking\r\n\r\n");
  EXPECT_EQ(row(12), "");
  EXPECT_EQ(failure_of([&] { console_.write_text_at("x", 26, 1); }), 5);
}

TEST_F(ConsoleTest, WaitsForOneKeystrokeOrOneByte) {
  console_.wait_for_any_key();
  EXPECT_EQ(platform_.keystrokes_read, 1);
  platform_.stdin_is_terminal = false;
  platform_.input = "ab";
  console_.wait_for_any_key();
  EXPECT_EQ(platform_.input_at, 1u);
  console_.wait_for_any_key();
  EXPECT_THROW(console_.wait_for_any_key(), InputEnded);
  EXPECT_EQ(platform_.keystrokes_read, 1);
}

TEST_F(ConsoleTest, TakesThePositionFromTheTerminal) {
  platform_.cursor = CursorPosition{30, 120};  // a larger terminal: held to the screen
  console_.take_position_from_terminal();
  EXPECT_EQ(console_.row(), 24);
  EXPECT_EQ(console_.column(), 1);
  platform_.cursor.reset();  // a terminal that does not tell leaves the position alone
  console_.take_position_from_terminal();
  EXPECT_EQ(console_.row(), 24);
}

}  // namespace
}  // namespace kel::testing
