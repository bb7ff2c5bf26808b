// The PC text screen the programs write on, kept as a copy so the tests can read it back, and the
// key wait, which treats the end of redirected input as the program's end.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shared/failure.h"

namespace kel {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kTextAreaRows = 24;

// The PC text screen, 80 columns by 25 rows, as the top-left corner of the terminal. Rows 1 to
// 24 are the text area that scrolls; row 25 never scrolls. The console keeps a copy of what it
// put on the screen, so tests can read it.
class Console {
 public:
  explicit Console(Platform& platform);

  void clear_screen();
  // Moves to row, column (1 to 25, 1 to 80; elsewhere "Illegal function call" (5) and nothing is
  // written), writes the text and goes to the next line. With standard output redirected, the
  // text and CR LF go to standard output instead.
  void write_text_at(std::string_view text, int row, int column);
  // Waits for one keystroke. From redirected standard input it takes one byte; at its end it
  // throws InputEnded, and the program ends as at its normal end.
  void wait_for_any_key();

  // The text position, taken back from the terminal after a command line has run.
  void take_position_from_terminal();
  int row() const { return row_; }
  int column() const { return column_; }
  // The characters the console has put on row r (1 to 25), 80 of them.
  std::string screen_row(int row) const;

 private:
  bool redirected();
  void put(std::string_view bytes);
  void move_terminal_cursor();
  void next_line();
  Platform& platform_;
  std::array<std::array<char, kScreenColumns>, kScreenRows> screen_;
  int row_ = 1;
  int column_ = 1;
};

}  // namespace kel
