// Formatting fields and exchange files, and telling a value that no field can carry.
#include "controller/request_files.h"

namespace kel {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Status field_fits(std::string_view value) {
  auto holds = [&](const char* what) {
    return Error::in_words(what, DosError::bad_name, 0, value);
  };
  for (char c : value) {
    if (c == '"') return holds("a double quote");
    if (c == '\r' || c == '\n') return holds("a line end");
    if (c == '\0') return holds("a null byte");
    if (c == '\x1a') return holds("an end-of-text mark (Ctrl-Z)");
  }
  return Error::none();
}

std::optional<std::string> format_field(std::string_view value) {
  if (field_fits(value).failed()) return std::nullopt;
  // The reader drops blanks at both ends of a bare field and ends it at a comma, so such values
  // go between quotes; so does the empty value, to make it plain in the file.
  bool quote = value.empty() || value.find(',') != std::string_view::npos ||
               is_blank(value.front()) || value.back() == ' ';
  if (!quote) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

bool is_directory_with_drive(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return false;
  char letter = text[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  return text.size() == 2 || text[2] == '\\';
}

std::string format_exchange_file(const std::vector<std::vector<std::string>>& lines) {
  std::string text;
  for (const std::vector<std::string>& fields : lines) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) text += ',';
      text += format_field(fields[i]).value_or("");
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace kel
