// Keys typed in a terminal as a PC's keyboard gives them: a character and a scan code each, for
// the launcher to put into the keyboard buffer of a program that runs without a window.
#pragma once

#include <string>
#include <string_view>

namespace kel::emulator {

// The bytes a terminal sent, as pairs of character and scan code (cursor, editing and function
// keys with the character 0, as the BIOS gives them). A sequence cut off at the end of the bytes
// is read as the keys it holds so far.
std::string keyboard_pairs(std::string_view typed);

}  // namespace kel::emulator
