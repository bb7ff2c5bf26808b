// One archive of a collection checked: every member tested as pkunzip -t tests it, the start
// the start rule chooses judged from its header, and the changes archive beside it read.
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

// Checks the archive at the DOS path, whose size and time the listing gave, with the changes
// archive beside it when there is one. The buffers are the caller's, one set per thread.
// settings is the stamp of the program's settings file beside it, when there is one.
ArchiveRecord check_archive(Platform& platform, const std::string& path, FileStamp stamp,
                            const std::optional<SaveCheck>& save,
                            const std::optional<FileStamp>& settings, MemberBuffers& buffers);

}  // namespace kel::collection
