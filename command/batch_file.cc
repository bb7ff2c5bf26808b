// Reading a batch file line by line at a byte offset, its labels and its parameters.
#include "command/batch_file.h"

#include "platform/dos_path.h"

namespace kel {

namespace {

// A line longer than this is cut there and its rest skipped, so a file without line ends cannot
// take all memory.
constexpr std::size_t kLongestLine = 32768;

// Reads lines one after the other from an offset, the file open only while it is read.
class LineReader {
 public:
  LineReader(Platform& platform, std::uint64_t offset) : platform_(platform), offset_(offset) {}

  Status open(std::string_view path) {
    Result<OwnedHandle> file = owned(platform_, platform_.open_file(path, Access::read));
    if (!file) return file.error();
    file_ = std::move(*file);
    Result<std::uint64_t> at =
        platform_.seek(file_.get(), static_cast<std::int64_t>(offset_), Whence::begin);
    return at ? Error::none() : at.error();
  }

  Result<std::optional<std::string>> next() {
    std::string line;
    bool got_any = false;
    while (true) {
      if (start_ == buffer_.size()) {
        if (at_end_) break;
        Result<std::size_t> got = platform_.read(file_.get(), chunk_, sizeof chunk_);
        if (!got) return got.error();
        if (*got == 0) {
          at_end_ = true;
          break;
        }
        buffer_.assign(chunk_, *got);
        start_ = 0;
      }
      char c = buffer_[start_++];
      ++offset_;
      if (c == '\x1a') {  // a DOS editor's end of text
        at_end_ = true;
        buffer_.clear();
        start_ = 0;
        break;
      }
      got_any = true;
      if (c == '\n') break;
      if (line.size() < kLongestLine) line += c;
    }
    if (!got_any) return std::optional<std::string>();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return std::optional<std::string>(std::move(line));
  }

  std::uint64_t offset() const { return offset_; }

 private:
  Platform& platform_;
  OwnedHandle file_;
  std::uint64_t offset_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool at_end_ = false;
  char chunk_[512];
};

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

}  // namespace

BatchFile::BatchFile(std::string path, std::vector<std::string> parameters)
    : path_(std::move(path)), parameters_(std::move(parameters)) {}

Result<std::optional<std::string>> BatchFile::next_line(Platform& platform) {
  if (ended_) return std::optional<std::string>();
  LineReader reader(platform, offset_);
  Status opened = reader.open(path_);
  if (opened != DosError::none) {
    ended_ = true;
    return opened;
  }
  Result<std::optional<std::string>> line = reader.next();
  if (!line || !*line) ended_ = true;
  offset_ = reader.offset();
  return line;
}

Result<bool> BatchFile::go_to(Platform& platform, std::string_view label) {
  std::optional<std::string> wanted = label_of(":" + std::string(label));
  if (!wanted) return false;
  LineReader reader(platform, 0);
  Status opened = reader.open(path_);
  if (opened != DosError::none) return opened;
  while (true) {
    Result<std::optional<std::string>> line = reader.next();
    if (!line) return line.error();
    if (!*line) return false;
    std::optional<std::string> found = label_of(**line);
    if (found && *found == *wanted) {
      offset_ = reader.offset();
      ended_ = false;
      return true;
    }
  }
}

void BatchFile::shift() {
  if (shifted_ < parameters_.size()) ++shifted_;
}

void BatchFile::replace(std::string path, std::vector<std::string> parameters) {
  path_ = std::move(path);
  parameters_ = std::move(parameters);
  shifted_ = 0;
  offset_ = 0;
  ended_ = false;
  replaced_ = true;
}

std::string BatchFile::substitute(std::string_view line, const Environment& environment) const {
  std::string result;
  for (std::size_t at = 0; at < line.size(); ++at) {
    char c = line[at];
    if (c != '%') {
      result += c;
      continue;
    }
    if (at + 1 >= line.size()) break;  // a % at the line's end is dropped
    char next = line[at + 1];
    if (next == '%') {
      result += '%';
      ++at;
    } else if (next >= '0' && next <= '9') {
      std::size_t index = shifted_ + static_cast<std::size_t>(next - '0');
      if (index < parameters_.size()) result += parameters_[index];
      ++at;
    } else {
      std::size_t close = line.find('%', at + 1);
      if (close == std::string_view::npos) continue;  // a lone % is dropped, the rest kept
      std::string_view name = line.substr(at + 1, close - at - 1);
      result += environment.get(name).value_or("");
      at = close;
    }
  }
  return result;
}

std::optional<std::string> label_of(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size() || line[at] != ':') return std::nullopt;
  ++at;
  while (at < line.size() && is_separator(line[at])) ++at;
  std::size_t start = at;
  while (at < line.size() && !is_separator(line[at]) && at - start < 8) ++at;
  return dos_upper(line.substr(start, at - start));
}

}  // namespace kel
