// The screen drawn with the terminal's escape sequences, the text area scrolled on its own, and
// plain lines on standard output when that is redirected.
#include "shared/console.h"

#include <algorithm>
#include <string>

#include "shared/failure.h"

namespace kel {

namespace {

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

Console::Console(Platform& platform) : platform_(platform) {
  for (auto& line : screen_) line.fill(' ');
}

bool Console::redirected() { return !platform_.is_device(kStdout); }

// The screen takes what it can; a console write has no failure of its own.
void Console::put(std::string_view bytes) {
  (void)platform_.write(kStdout, bytes.data(), bytes.size());
}

void Console::move_terminal_cursor() { put(cursor_to(row_, column_)); }

void Console::clear_screen() {
  for (auto& line : screen_) line.fill(' ');
  row_ = 1;
  column_ = 1;
  if (redirected()) return;
  // Only the 80 by 25 corner is the screen; whatever the terminal shows beside it stays.
  std::string blanks;
  const std::string blank_row(kScreenColumns, ' ');
  for (int row = 1; row <= kScreenRows; ++row) blanks += cursor_to(row, 1) + blank_row;
  blanks += cursor_to(1, 1);
  put(blanks);
}

// Rows 1 to 24 scroll as the text area; the scroll region lasts only for the scroll itself so
// that the terminal is left as it was found.
void Console::next_line() {
  column_ = 1;
  if (row_ < kTextAreaRows) {
    ++row_;
    return;
  }
  std::rotate(screen_.begin(), screen_.begin() + 1, screen_.begin() + kTextAreaRows);
  screen_[kTextAreaRows - 1].fill(' ');
  row_ = kTextAreaRows;
  put("\x1b[1;" + std::to_string(kTextAreaRows) + "r" + cursor_to(kTextAreaRows, 1) + "\n\x1b[r");
}

void Console::write_text_at(std::string_view text, int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    raise_failure(failure::illegal_function_call);
  }
  row_ = row;
  column_ = column;
  if (redirected()) {
    std::string line(text);
    line += "\r\n";
    put(line);
    return;
  }
  move_terminal_cursor();
  std::string run;  // characters that go out on the current row
  for (char c : text) {
    if (column_ > kScreenColumns) {
      put(run);
      run.clear();
      next_line();
      move_terminal_cursor();
    }
    screen_[row_ - 1][column_ - 1] = c;
    run += c;
    ++column_;
  }
  put(run);
  next_line();
  move_terminal_cursor();
}

void Console::wait_for_any_key() {
  if (!platform_.is_device(kStdin)) {
    char byte;
    Result<std::size_t> got = platform_.read(kStdin, &byte, 1);
    if (!got || *got == 0) throw InputEnded{};
    return;
  }
  // A terminal sends nothing for Shift, Ctrl or Alt alone, so every keystroke ends the wait.
  Result<Keystroke> key = platform_.read_keystroke();
  if (!key) throw InputEnded{};
}

void Console::take_position_from_terminal() {
  if (redirected()) return;
  std::optional<CursorPosition> at = platform_.cursor_position();
  if (!at) return;
  row_ = std::clamp(at->row, 1, kScreenRows);
  column_ = std::clamp(at->column, 1, kScreenColumns);
  // Later output must start inside the text area.
  if (row_ > kTextAreaRows) {
    next_line();
    move_terminal_cursor();
  }
}

std::string Console::screen_row(int row) const {
  if (row < 1 || row > kScreenRows) return std::string();
  const auto& line = screen_[row - 1];
  return std::string(line.begin(), line.end());
}

}  // namespace kel
