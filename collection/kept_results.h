// The results a check keeps for the next one, in the machine folder: a JSON object a line, an
// archive's record or a file that holds no archive, read back with a parser quick enough that a
// check of an unchanged collection costs little more than listing its folders.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collection/archive_record.h"

namespace kel::collection {

struct KeptResults {
  std::unordered_map<std::string, ArchiveRecord> archives;  // by path
  std::unordered_map<std::string, FileStamp> passed_over;   // files that hold no archive
  // Lines of files outside the folders walked, as they stand, by the drive of their file.
  std::vector<std::pair<char, std::string>> elsewhere;
  std::size_t damaged = 0;  // lines that could not be read
};

// Reads the kept lines; those of files below the roots (upper case, each ending in a backslash)
// become records, the others are kept as they stand.
KeptResults read_kept(const std::string& text, const std::vector<std::string>& roots);

// An archive's line: the line it was read from while it is unchanged, else made anew.
std::string archive_line(const ArchiveRecord& record);
std::string passed_over_line(const std::string& path, FileStamp stamp);

}  // namespace kel::collection
