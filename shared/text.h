// The suite's texts, bytes counted from 1 and at most 32767 long, and the few operations on them
// whose limits fail as the programs expect.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kel {

// A text of the suite: bytes, one per character, counted from 1, at most kMaxText long.
using Text = std::string;
inline constexpr std::size_t kMaxText = 32767;

// The part of a text that starts at position first (from 1) and is length characters long.
// A first position below 1 or a negative length fails with "Illegal function call" (5); a first
// position past the end gives the empty text; a length past the end is cut there.
Text part_of(std::string_view text, long first, long length);

// The texts joined into one; more than kMaxText bytes fails with "Illegal function call" (5).
Text join(std::initializer_list<std::string_view> texts);

// A directory with drive ("C:\KEL") without its drive letter and colon ("\KEL"): the part from
// character 3 on, empty for exactly 2 characters; fewer than 2 fails with "Illegal function call".
Text without_drive(std::string_view directory);

}  // namespace kel
