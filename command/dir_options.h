// What DIR is asked for: its switches (/W, /P, /S, /B, /L, /O and /A, glued ones too) read into
// options, and the entries put in the order /O names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_calls.h"

namespace kel {

struct DirOptions {
  bool wide = false;
  bool paged = false;
  bool subdirectories = false;
  bool bare = false;
  bool lower = false;
  std::string order;                // /O letters, "-" before one reverses it; empty: as listed
  std::optional<bool> directories;  // /AD, /A-D
  std::optional<bool> read_only;    // /AR, /A-R
  std::optional<bool> hidden;       // /AH, /A-H
  std::optional<bool> system;       // /AS, /A-S
  std::optional<bool> archive;      // /AA, /A-A
  // /A with or without letters: hidden and system entries are listed too, as the letters allow.
  bool every_attribute = false;
};

// Takes the switches of one argument, glued ones too ("*.TXT/w/p"), and the path before them;
// gives the switch it does not know.
std::optional<std::string> take_dir_switches(const std::string& argument, DirOptions& options,
                                             std::vector<std::string>& paths);

// Sorts by the /O letters in turn; entries equal under all of them keep the name order.
void sort_dir_entries(std::vector<DirEntry>& entries, std::string_view order);

}  // namespace kel
