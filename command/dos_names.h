// How DOS paths are cut and joined by the commands that take file names: the last name apart
// from its directory, a name joined to a directory, "*.*" and a bare drive told.
#pragma once

#include <string>
#include <string_view>

namespace kel {

// A DOS path cut before its last name: "C:\KEL\*.DAT" is "C:\KEL" and "*.DAT", "\X" is "\" and
// "X", "D:X" is "D:" and "X", "X" is "" (the current directory) and "X".
struct DirectoryAndName {
  std::string directory;
  std::string name;
};

DirectoryAndName split_last_name(std::string_view path);

// The name inside the directory, with a backslash between them where one is needed.
std::string join_dos(std::string_view directory, std::string_view name);

// The name a wildcard pattern makes of an old name, as REN and COPY make new names: "?" takes the
// old name's character there, "*" the rest of its part ("*.BAK" makes "A.TXT" "A.BAK").
std::string name_by_pattern(std::string_view pattern, std::string_view old);

// Whether a pattern stands for every file of a directory, as "*.*" does.
bool matches_every_name(std::string_view pattern);

// "D:" alone, naming a drive and no directory.
bool is_bare_drive(std::string_view path);

}  // namespace kel
