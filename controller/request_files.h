// The exchange files as the suite's programs read them back: fields quoted where they must be,
// values no field can carry refused, lines ended with CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kel {

// One field of an exchange file as the suite's field reader takes it back: quoted where the value
// holds a comma or must keep blanks at its ends, bare otherwise. Gives nothing for a value that no
// field can carry (a double quote, a line end, a null byte or an end-of-text mark).
std::optional<std::string> format_field(std::string_view value);

// Refused, saying in words what the value holds that no field can carry ("a double quote"),
// unless a field can carry it.
Status field_fits(std::string_view value);

// Whether a text is a directory with drive: a letter, a colon and, if anything follows, a path
// from the root ("C:", "C:\", "C:\GAMES").
bool is_directory_with_drive(std::string_view text);

// The text of an exchange file: each line's fields joined with commas and ended with CR LF.
// Every value must have passed field_fits.
std::string format_exchange_file(const std::vector<std::vector<std::string>>& lines);

}  // namespace kel
