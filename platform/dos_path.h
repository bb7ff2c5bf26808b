// DOS paths as DOS reads them: drive, root, parts, names that DOS allows, wildcards; no host
// path here, so every machine (on the host or in memory) shares the same rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kel {

// A DOS path taken apart: "D:..\GAMES\X.EXE" has drive D, is relative, parts "..", "GAMES",
// "X.EXE".
struct DosPathParts {
  std::optional<char> drive;  // upper case
  bool absolute = false;      // began with a backslash or slash after the drive
  std::vector<std::string> parts;
};

DosPathParts split_dos_path(std::string_view path);

// ASCII letters to upper case; every other byte unchanged (no character-set conversion).
std::string dos_upper(std::string_view text);
char dos_upper(char c);

// Whether a byte may stand in a DOS name: not a control byte, not one of " * + , : ; < = > ? [ ] |.
bool is_dos_name_byte(unsigned char c);
bool is_valid_dos_name(std::string_view name);

// Puts the parts of a relative path after the base directory's parts, resolving "." and "..".
// Climbing above the root, or a name that DOS does not allow, gives bad_name.
Result<std::vector<std::string>> combine_dos_parts(const std::vector<std::string>& base,
                                                   const std::vector<std::string>& relative);

// "\" for the root, else "\A\B".
std::string dos_directory_text(const std::vector<std::string>& parts);

// DOS wildcard matching, ignoring case: the name and the extension (after the last period) are
// matched separately; "*" matches any run of bytes and "?" any one byte (or none at the end of
// the part). "*" alone and "*.*" match every name.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);
bool has_wildcard(std::string_view name);

// The DOS device a name stands for, in upper case ("NUL" for "nul.txt"): NUL, CON, PRN, AUX,
// COM1 to COM4 and LPT1 to LPT3, whatever extension follows, as DOS finds them in every directory.
std::optional<std::string> dos_device_name(std::string_view name);
// The devices that read as empty and swallow what is written (NUL), and the console (CON); the
// others are the printer and serial ports, which the machine does not have.
inline bool is_null_device(std::string_view device) { return device == "NUL"; }
inline bool is_console_device(std::string_view device) { return device == "CON"; }

}  // namespace kel
