// The files below the folders of a collection, found through the machine: every plain file with
// its size and time, the changes archive that stands beside it, and what could not be read.
// Links are passed over, so the walk never leaves the folders given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collection/archive_record.h"
#include "platform/platform.h"

namespace kel::collection {

struct FoundFile {
  std::string path;  // DOS path
  FileStamp stamp;
  std::optional<SaveCheck> save;      // NAME.SAV beside it, not yet read
  std::optional<FileStamp> settings;  // NAME.CONF beside it, which may name its start
};

// A folder or file that could not be read, and why.
struct Unreadable {
  std::string path;
  std::string problem;
};

struct FoundFiles {
  std::vector<std::string> roots;  // the folders walked, upper case, each ending in a backslash
  std::vector<FoundFile> files;    // changes archives beside another file are not among them
  std::vector<Unreadable> unreadable;
  std::uint64_t links = 0;  // symbolic links passed over
};

// Walks the folders (DOS paths) and every folder below them; a folder named twice, or inside
// another named, is walked once.
FoundFiles find_files(Platform& platform, const std::vector<std::string>& folders);

}  // namespace kel::collection
