// What XCOPY, MOVE and DELTREE share: switches told from names, full DOS names of paths that need
// not exist yet, the directories a path needs made, and questions answered by one letter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/builtins.h"

namespace kel {

struct NamesAndSwitches {
  std::vector<std::string> names;     // as written
  std::vector<std::string> switches;  // in upper case, each with its "/"
};

// Switches alone ("/S") or after a name ("DEST/S/E"), as COPY takes them; a date after "/D:"
// keeps its slashes ("/D:1/31/95").
NamesAndSwitches split_switches(const Arguments& arguments);

// "SRC\" names the directory SRC; a root keeps its backslash.
std::string without_trailing_backslash(std::string_view path);

// The full DOS name of a path, "C:\SRC\SUB" in upper case, worked out from the drive's current
// directory alone, so a target that does not exist yet can be compared with a source. Nothing
// for a drive the machine does not have or a name DOS does not allow.
std::optional<std::string> full_dos_name(Platform& platform, std::string_view path);

// Whether one full name is the other or lies inside it.
bool lies_within(std::string_view inner, std::string_view outer);

// The current directory of every drive of the machine, as full names.
std::vector<std::string> current_directories(Platform& platform);

// Makes the directory and every missing one on the way to it; a file in the way is refused.
Status make_directories(Platform& platform, std::string_view path);

// Asks until an answer line begins with one of the letters (upper case) and gives that letter;
// nothing once the input has ended.
std::optional<char> ask_letter(CommandIo& io, std::string_view question, std::string_view letters);

}  // namespace kel
