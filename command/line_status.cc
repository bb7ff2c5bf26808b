// Writing and reading the record of command lines and their exit statuses.
#include "command/line_status.h"

#include <algorithm>
#include <charconv>

#include "base/environment_value.h"

namespace kel {

namespace {

std::optional<std::string> record_path(Platform& platform) {
  return environment_value(platform.environment(), kLineStatusVariable);
}

}  // namespace

Status record_line_status(Platform& platform, std::string_view line, int status,
                          ProgramStart start) {
  std::optional<std::string> path = record_path(platform);
  if (!path || path->empty()) return Error::none();
  Result<Handle> opened = platform.open_file(*path, Access::write);
  if (!opened && opened.error() == DosError::file_not_found) opened = platform.create_file(*path);
  Result<OwnedHandle> handle = owned(platform, opened);
  if (!handle) return handle.error().about(*path);
  // The blank after "/C" is not part of the line.
  line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
  std::string mark = start == ProgramStart::not_found      ? "!N"
                     : start == ProgramStart::not_runnable ? "!X"
                                                           : "";
  std::string text = std::to_string(status) + mark + " " + std::string(line) + "\r\n";
  Result<std::uint64_t> end = platform.seek(handle->get(), 0, Whence::end);
  if (!end) return end.error().about(*path);
  Result<std::size_t> written = platform.write(handle->get(), text.data(), text.size());
  if (!written) return written.error().about(*path);
  // A short write is a full disk, as DOS's write service says it.
  if (*written < text.size()) return Error(DosError::disk_full).about(*path);
  return handle->close().about(*path);
}

std::vector<LineStatus> parse_line_statuses(std::string_view text) {
  std::vector<LineStatus> lines;
  while (!text.empty()) {
    std::size_t end = text.find("\r\n");
    std::string_view entry = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    std::size_t blank = entry.find(' ');
    if (blank == std::string_view::npos) continue;
    LineStatus parsed;
    std::string_view number = entry.substr(0, blank);
    if (number.ends_with("!N") || number.ends_with("!X")) {
      parsed.start = number.back() == 'N' ? ProgramStart::not_found : ProgramStart::not_runnable;
      number.remove_suffix(2);
    }
    auto [rest, error] =
        std::from_chars(number.data(), number.data() + number.size(), parsed.status);
    if (error != std::errc() || rest != number.data() + number.size()) continue;
    parsed.line = std::string(entry.substr(blank + 1));
    lines.push_back(std::move(parsed));
  }
  return lines;
}

}  // namespace kel
