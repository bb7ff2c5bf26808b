// Which form a DAT is in, and the numbers both forms write alike.
#include "dat/dat_file.h"

#include <charconv>

namespace kel::dat {

namespace {

std::string_view without_hex_mark(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  return text;
}

}  // namespace

bool size_from(std::string_view text, std::uint64_t& size) {
  int base = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
  text = without_hex_mark(text);
  if (text.empty()) return false;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), size, base);
  return problem == std::errc() && end == text.data() + text.size();
}

bool crc_from(std::string_view text, std::uint32_t& crc) {
  text = without_hex_mark(text);
  if (text.empty() || text.size() > 8) return false;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), crc, 16);
  return problem == std::errc() && end == text.data() + text.size();
}

Result<DatFile> read_dat(std::string_view text, const std::string& where) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  // A byte-order mark before an XML declaration.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") first = text.find_first_not_of(" \t\r\n", 3);
  if (first != std::string_view::npos && text[first] == '<') return read_xml_dat(text, where);
  return read_text_dat(text, where);
}

}  // namespace kel::dat
