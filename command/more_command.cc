// MORE, DOS's pager: on a screen its input a screenful at a time with "-- More --" and a key
// between them; into a file or a pipe the text goes through as it stands.
#include "command/builtins.h"
#include "command/filter_text.h"

namespace kel {

namespace {

// The rows of a DOS screen above the row the prompt takes, and its width.
constexpr int kRowsPerPage = 24;
constexpr std::size_t kColumns = 80;
constexpr std::size_t kTabStop = 8;
constexpr std::string_view kPrompt = "-- More --";

// The rows a line takes on the screen: a long one wraps, a tab reaches the next stop.
int rows_of(std::string_view line) {
  std::size_t width = 0;
  for (char c : line) width = c == '\t' ? (width / kTabStop + 1) * kTabStop : width + 1;
  return width == 0 ? 1 : static_cast<int>((width + kColumns - 1) / kColumns);
}

int pass_through(CommandIo& io, TextReader& reader) {
  TextWriter out(io.platform(), io.output());
  while (true) {
    Result<std::string> bytes = reader.next_bytes();
    if (!bytes) return refuse_with(io, "MORE: Cannot read the input", bytes.error());
    if (bytes->empty()) break;
    out.write(*bytes);
  }
  return out.flush().failed() ? kCommandFailed : kCommandDone;
}

}  // namespace

int more_command(CommandIo& io, const Arguments& arguments, bool& broken) {
  broken = false;
  Platform& platform = io.platform();
  for (const std::string& argument : arguments) {
    if (argument[0] == '/') return refuse(io, "MORE: Invalid switch - " + argument);
  }
  if (arguments.size() > 1) return refuse(io, "MORE: Too many parameters - " + arguments[1]);
  Handle input = io.input();
  OwnedHandle file;
  if (!arguments.empty()) {
    Result<OwnedHandle> opened = owned(platform, platform.open_file(arguments[0], Access::read));
    if (!opened) return refuse_with(io, "MORE: Cannot read " + arguments[0], opened.error());
    file = std::move(*opened);
    input = file.get();
  }
  TextReader reader(platform, input);
  // The keys come from the keyboard, never from the text being shown; with the text on the
  // interpreter's own input and no keyboard there, nothing can answer the prompt.
  bool keyboard = platform.is_device(kStdin) || input != kStdin;
  if (!platform.is_device(io.output()) || !keyboard) return pass_through(io, reader);

  CommandIo keys(platform, kStdin, io.output());
  TextWriter out(platform, io.output());
  int rows = 0;
  while (true) {
    Result<std::optional<std::string>> line = reader.next_line();
    if (!line) {
      (void)out.flush();
      return refuse_with(io, "MORE: Cannot read the input", line.error());
    }
    if (!*line) break;
    int taken = rows_of(**line);
    if (rows > 0 && rows + taken > kRowsPerPage) {
      out.write(kPrompt);
      if (out.flush().failed()) return kCommandFailed;
      if (wait_for_key(keys)) {
        io.line("");
        broken = true;
        return kCommandDone;
      }
      // The prompt's row takes the next line, so each screenful stands whole.
      out.write("\r" + std::string(kPrompt.size(), ' ') + "\r");
      rows = 0;
    }
    out.line(**line);
    rows += taken;
  }
  return out.flush().failed() ? kCommandFailed : kCommandDone;
}

}  // namespace kel
