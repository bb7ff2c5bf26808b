// SORT, DOS's sorting of its input's lines blind to case, from a column with /+n, backwards with
// /R; it holds the whole input, with no limit on its size where DOS's stopped at 64 KB.
#include <algorithm>
#include <charconv>

#include "command/builtins.h"
#include "command/filter_text.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

struct SortOptions {
  bool reversed = false;
  std::size_t column = 1;  // from 1
  std::optional<std::string> file;
};

// Takes the switches of one argument, glued ones too ("/R/+3"), and a name before them; gives
// the message when they are wrong.
std::optional<std::string> take_sort_argument(const std::string& argument, SortOptions& options) {
  std::size_t slash = argument.find('/');
  if (slash != 0) {
    if (options.file) return "SORT: Too many parameters - " + argument.substr(0, slash);
    options.file = argument.substr(0, slash);
  }
  while (slash != std::string::npos) {
    std::size_t next = argument.find('/', slash + 1);
    std::string word = dos_upper(argument.substr(slash + 1, next - slash - 1));
    std::string shown = "/" + argument.substr(slash + 1, next - slash - 1);
    slash = next;
    if (word == "R") {
      options.reversed = true;
      continue;
    }
    std::size_t column = 0;
    const char* digits = word.data() + 1;
    const char* end = word.data() + word.size();
    if (word.size() < 2 || word[0] != '+') return "SORT: Invalid switch - " + shown;
    auto [stop, error] = std::from_chars(digits, end, column);
    if (error != std::errc() || stop != end || column == 0) {
      return "SORT: Invalid switch - " + shown;
    }
    options.column = column;
  }
  return std::nullopt;
}

// The part of a line that is compared: from the column on, a-z as A-Z; a shorter line has none.
std::string sort_key(const std::string& line, std::size_t column) {
  if (line.size() < column) return "";
  return dos_upper(std::string_view(line).substr(column - 1));
}

}  // namespace

int sort_command(CommandIo& io, const Arguments& arguments) {
  SortOptions options;
  for (const std::string& argument : arguments) {
    if (std::optional<std::string> wrong = take_sort_argument(argument, options)) {
      return refuse(io, *wrong);
    }
  }
  Platform& platform = io.platform();
  Handle input = io.input();
  OwnedHandle file;
  if (options.file) {
    Result<OwnedHandle> opened = owned(platform, platform.open_file(*options.file, Access::read));
    if (!opened) return refuse_with(io, "SORT: Cannot read " + *options.file, opened.error());
    file = std::move(*opened);
    input = file.get();
  }

  TextReader reader(platform, input);
  std::vector<std::string> lines;
  while (true) {
    Result<std::optional<std::string>> line = reader.next_line();
    if (!line) return refuse_with(io, "SORT: Cannot read the input", line.error());
    if (!*line) break;
    lines.push_back(std::move(**line));
  }
  std::vector<std::string> keys;
  keys.reserve(lines.size());
  for (const std::string& line : lines) keys.push_back(sort_key(line, options.column));
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Bytes compare unsigned, so the characters past 127 come after the letters, as in DOS.
  auto before = [&](std::size_t a, std::size_t b) {
    int difference = keys[a].compare(keys[b]);
    return options.reversed ? difference > 0 : difference < 0;
  };
  std::stable_sort(order.begin(), order.end(), before);

  TextWriter out(platform, io.output());
  for (std::size_t i : order) out.line(lines[i]);
  Status written = out.flush();
  if (written.failed()) return refuse_with(io, "SORT: Cannot write the output", written);
  return kCommandDone;
}

}  // namespace kel
