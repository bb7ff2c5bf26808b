// The unpack list read out of pkunzip's captured report by its two marked columns, apart from the
// program so the column rules can be tested line by line.
#pragma once

#include <string_view>
#include <vector>

#include "shared/text.h"
#include "shared/text_files.h"

namespace kel {

// The names the unpacker reported, in the order it reported them. The list takes any number of
// names: past the 150 that the unpack list was first sized for, dropping names would lose them
// from kelzip.dat without a word.
using UnpackList = std::vector<Text>;

// The name of the capture file that holds the unpacker's report.
inline constexpr std::string_view kCaptureFile = "kel2zip.dat";

// Adds the names that one report line gives: "!" at position 23 names a file from position 25
// (a question whether to overwrite it), ":" at position 12 names one from position 14 (a file
// written). Both tests are made, the question's first.
void record_names_of_line(std::string_view line, UnpackList& list);

// Reads the capture file in the current directory as file number 1 to its end and gives the
// names it reports, with all files closed again.
UnpackList collect_unpack_list(TextFiles& files);

}  // namespace kel
