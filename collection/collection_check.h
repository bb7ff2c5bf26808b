// The check of a whole collection: the files found, the archives among them tested on every
// core, results kept from the last check used where a file has not changed, and the archives
// that are the same found across all of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "collection/archive_record.h"
#include "collection/collection_walk.h"
#include "platform/platform.h"

namespace kel::collection {

struct CheckOptions {
  bool fresh = false;     // check every archive again, whatever is kept
  bool progress = false;  // show on standard error, when it is a terminal, how far the check is
};

struct CollectionCheck {
  std::vector<ArchiveRecord> archives;  // by path
  std::vector<Unreadable> unreadable;   // folders and files that could not be read
  std::vector<FoundFile> passed_over;   // files that hold no ZIP archive
  std::uint64_t links = 0;              // symbolic links passed over
  std::uint64_t read = 0;               // archives and files read this time, not taken as kept
  // The kept lines of files outside the folders checked, kept on for their own next check.
  std::vector<std::pair<char, std::string>> kept_elsewhere;  // by drive
  // Whether the kept results differ from what was kept: a file read, or one kept and now gone.
  bool changed = false;
  // Whether the archives were matched against DATs (match_dats), and the entries none matched.
  bool dat_checked = false;
  std::vector<std::string> dat_missing;
};

// Checks the archives below the folders (DOS paths). kept is the text kept_text gave after the
// last check (empty for none); what it says of a file whose size and time are still the same,
// and whose changes archive is too, is taken without reading the file.
CollectionCheck check_collection(Platform& platform, const std::vector<std::string>& folders,
                                 const CheckOptions& options, const std::string& kept);
// The same over the files a walk of the folders found.
CollectionCheck check_collection(Platform& platform, FoundFiles found, const CheckOptions& options,
                                 const std::string& kept);

// What a later check takes from this one of the files on the drive: a line each.
std::string kept_text(const CollectionCheck& check, char drive);

}  // namespace kel::collection
