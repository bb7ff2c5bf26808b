// Notes of the files under a program's directory, taken before and after a run, so that what the
// run changed can be told without keeping a copy of anything.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/file_calls.h"

namespace kel::saves {

struct FileNote {
  std::string name;  // from the directory, as the host spells it: "SAVES\\SLOT1.DAT"
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  // The content's CRC-32, taken only where size and time cannot be trusted to show a change:
  // a file written within the clock's resolution of the note.
  std::optional<std::uint32_t> crc;
};

// Keyed by the upper-cased path from the directory, as DOS compares names.
using FileNotes = std::map<std::string, FileNote>;

// Notes every file under the directory, its subdirectories too (to a sane depth), but for the
// suite's temporaries. Files whose time is at or after `untrusted_after` get their CRC.
[[nodiscard]] Result<FileNotes> note_files(FileCalls& platform, const std::string& directory,
                                           std::int64_t untrusted_after);

// The CRC-32 of a file's content, as ZIP archives keep it.
[[nodiscard]] Result<std::uint32_t> file_crc(FileCalls& platform, const std::string& dos_path);

// The upper-cased form of a path, the key of the notes.
std::string note_key(std::string_view name);

}  // namespace kel::saves
