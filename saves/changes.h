// What differs between a program's directory and where it came from: the changes one run made
// (the directory before against after, the archive's own files not counted), and the changes the
// directory holds against its original archive, which are what the save keeper keeps.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "saves/archive_members.h"
#include "saves/file_notes.h"

namespace kel::saves {

struct Change {
  enum class Kind { added, changed, deleted };
  Kind kind = Kind::added;
  std::string name;  // from the directory, as the host spells it
};

std::string_view kind_word(Change::Kind kind);  // "new", "changed", "deleted"

// Whether a file is the archive member unchanged: same size, and the member's time or CRC.
[[nodiscard]] bool same_as_member(FileCalls& platform, const std::string& directory,
                                  const FileNote& file, const ArchiveMember& member);

// The changes a run made. A file that is the archive's member unchanged is none, wherever it
// was before (the unpack put it there); so is the program file the run erases, and every name
// in left_out (keys, as note_key gives them).
[[nodiscard]] std::vector<Change> run_changes(FileCalls& platform, const std::string& directory,
                                              const FileNotes& before, const FileNotes& after,
                                              const ArchiveMembers& members,
                                              const std::set<std::string>& left_out);

// The directory against its original archive: files that are no member, members that differ,
// members that are gone (but for left_out).
[[nodiscard]] std::vector<Change> differences_from(FileCalls& platform,
                                                   const std::string& directory,
                                                   const FileNotes& files,
                                                   const ArchiveMembers& members,
                                                   const std::set<std::string>& left_out);

}  // namespace kel::saves
