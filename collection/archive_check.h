// One archive of a collection checked: every member tested as pkunzip -t tests it, the program
// the run rule starts judged from its header, and the changes archive beside it read.
#pragma once

#include <optional>
#include <string>

#include "archiver/member_data.h"
#include "collection/archive_record.h"
#include "platform/platform.h"

namespace kel::collection {

// Whether the file is a ZIP archive by what it holds, whatever its name: an end record in its
// tail, or a member's local header at its start (an archive cut short has lost its end record).
// A volume after NAME.ZIP.001 is none of its own: the archive is checked by its first volume's
// name, and a split archive's NAME.Z01 ... by its last part's.
Result<bool> holds_zip_archive(FileCalls& platform, const std::string& path, std::uint64_t size);

// The run rule's program for an archive's file name: the name less its last character,
// followed by "exe" ("GAME.Z" gives "GAME.exe").
std::string run_rule_program(std::string_view archive_name);

// Checks the archive at the DOS path, whose size and time the listing gave, with the changes
// archive beside it when there is one. The buffers are the caller's, one set per thread.
ArchiveRecord check_archive(Platform& platform, const std::string& path, FileStamp stamp,
                            const std::optional<SaveCheck>& save, MemberBuffers& buffers);

}  // namespace kel::collection
