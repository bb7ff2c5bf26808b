// Writing, line ends and reading lines one byte at a time for a command.
#include "command/command_io.h"

namespace kel {

void CommandIo::write(std::string_view bytes) {
  // A message that cannot be written has nowhere else to go.
  (void)platform_.write(output_, bytes.data(), bytes.size());
}

void CommandIo::line(std::string_view text) {
  write(text);
  write("\r\n");
}

std::optional<std::string> CommandIo::read_line() {
  std::string text;
  bool got_any = false;
  while (true) {
    char byte;
    Result<std::size_t> got = platform_.read(input_, &byte, 1);
    if (!got || *got == 0) break;
    got_any = true;
    if (byte == '\n') break;
    text += byte;
  }
  if (!got_any) return std::nullopt;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace kel
