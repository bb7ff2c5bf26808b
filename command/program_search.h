// Where a command word finds its program: in the machine (the current directory, PATH's DOS
// directories) and outside it (beside the interpreter, the host's search path).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kel {

// A program file that a command word names.
struct ProgramCandidate {
  std::string host_path;
  std::string shown_name;  // how messages name it: its DOS path, or its host path outside
  bool batch = false;      // a .BAT file, whose lines the interpreter runs itself
  // Outside the machine only the program's folder and the host PATH are searched; a candidate
  // in the program's folder may be missing, and the search then goes on.
  bool may_be_missing = false;
  bool in_machine = false;  // found on one of the machine's drives
};

// Where to look for the word, in order: the current directory, the DOS directories of PATH,
// the interpreter's own folder, the host's search path. A file found in the machine ends the
// search there; a word with a drive or a backslash looks nowhere else. Which of the host's
// programs may start is the machine's to say when it is asked to start one.
// The program file the word names in the machine alone: the current directory, then DOS's PATH.
std::optional<ProgramCandidate> find_dos_program(Platform& platform, std::string_view word,
                                                 const std::vector<std::string>& dos_path);

std::vector<ProgramCandidate> program_candidates(Platform& platform, std::string_view word,
                                                 const std::vector<std::string>& dos_path);

}  // namespace kel
