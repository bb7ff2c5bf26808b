// The members of an archive as the save keeper compares them with files: name, size, CRC and
// time, read from the archive's directory without unpacking anything.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/file_calls.h"

namespace kel::saves {

struct ArchiveMember {
  std::string name;  // as stored, with "\\" between folders: "SAVES\\SLOT1.DAT"
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::int64_t modified = 0;
  bool is_directory = false;
};

// Keyed as file notes are (upper-cased path).
using ArchiveMembers = std::map<std::string, ArchiveMember>;

// Reads the members; a name that would lead out of the directory refuses the whole archive.
// Without keep_folders the members are named where an unpack without folders puts them, in the
// directory itself. Refused in words when the archive cannot be read.
Result<ArchiveMembers> read_members(FileCalls& platform, const std::string& archive_path,
                                    bool keep_folders);

}  // namespace kel::saves
