// The changes archive: what a program changed in its directory, kept beside its untouched
// original archive as an archive of its own. It holds the new and changed files under their
// names in the directory, folders included, and a manifest member that lists every change,
// deletions too. Laying it over an unpacked original gives the program its saves back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "saves/changes.h"

namespace kel::saves {

// The manifest member's name; the directory's own file of that name is never kept.
inline constexpr std::string_view kManifestName = "KELSAVE.LST";

// The extension every changes archive's name ends in.
inline constexpr std::string_view kChangesArchiveExtension = ".SAV";

// The changes archive's name for an original: its name with the extension SAV ("GAME.Z" gives
// "GAME.SAV"), an 8.3 name beside it.
std::string changes_archive_name(std::string_view archive_name);

struct ChangesArchive {
  std::vector<Change> changes;  // from the manifest, in its order
  ArchiveMembers files;         // the kept files themselves
};

// Writes the changes archive anew from the directory's files. It is written whole to a
// temporary beside it and renamed, so a run that is killed leaves the previous one as it was.
// A file that cannot be read is left out and named in skipped; the others are kept.
Status write_changes_archive(FileCalls& platform, const std::string& path,
                             const std::string& directory, const std::vector<Change>& changes,
                             std::vector<std::string>& skipped);

// Reads a changes archive; a damaged one, or one whose manifest names a file it does not hold
// or a name that leads out of the directory, is refused.
Result<ChangesArchive> read_changes_archive(FileCalls& platform, const std::string& path);

// Lays the kept changes over the directory: every kept file written (whole, then renamed over
// what is there), every deleted one erased.
Status lay_over(FileCalls& platform, const std::string& path, const std::string& directory,
                const ChangesArchive& kept);

}  // namespace kel::saves
