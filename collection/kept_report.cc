// The last report kept with its basis: a first line that names the format, the exit status, the
// basis's length and the basis, then the report to its end.
#include "collection/kept_report.h"

#include <charconv>

namespace kel::collection {

namespace {

constexpr std::string_view kHeading = "kel check report 1\n";

// A path with its length before it, so that no path can run into the next field.
void add_path(std::string& basis, const std::string& path) {
  basis += std::to_string(path.size());
  basis += ':';
  basis += path;
}

void add_stamp(std::string& basis, const FileStamp& stamp) {
  basis += ' ';
  basis += std::to_string(stamp.size);
  basis += ' ';
  basis += std::to_string(stamp.modified);
}

// Reads a decimal number ended by a line end at the front of the text, and takes both off.
std::optional<std::size_t> take_number(std::string_view& text) {
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  std::size_t value = 0;
  auto [stop, problem] = std::from_chars(text.data(), text.data() + end, value);
  if (problem != std::errc() || stop != text.data() + end) return std::nullopt;
  text.remove_prefix(end + 1);
  return value;
}

}  // namespace

std::optional<std::string> report_basis(const FoundFiles& found) {
  if (!found.unreadable.empty()) return std::nullopt;
  std::string basis;
  basis.reserve(64 * (found.files.size() + found.roots.size()));
  for (const std::string& root : found.roots) {
    basis += "root ";
    add_path(basis, root);
    basis += '\n';
  }
  for (const FoundFile& file : found.files) {
    add_path(basis, file.path);
    add_stamp(basis, file.stamp);
    if (file.save) {
      basis += " save ";
      add_path(basis, file.save->path);
      add_stamp(basis, file.save->stamp);
    }
    basis += '\n';
  }
  basis += "links " + std::to_string(found.links) + "\n";
  return basis;
}

std::string kept_report_text(const std::string& basis, int status, std::string_view report) {
  std::string text(kHeading);
  text += std::to_string(status) + "\n" + std::to_string(basis.size()) + "\n";
  text += basis;
  text += report;
  return text;
}

std::optional<KeptReport> kept_report_for(std::string_view kept, std::string_view basis) {
  if (!kept.starts_with(kHeading)) return std::nullopt;
  kept.remove_prefix(kHeading.size());
  std::optional<std::size_t> status = take_number(kept);
  std::optional<std::size_t> length = take_number(kept);
  if (!status || *status > 255 || !length || *length != basis.size()) return std::nullopt;
  if (kept.substr(0, *length) != basis) return std::nullopt;
  return KeptReport{static_cast<int>(*status), kept.substr(*length)};
}

}  // namespace kel::collection
