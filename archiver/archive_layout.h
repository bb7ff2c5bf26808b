// Where each member's bytes lie in the archive file, read from the central directory and the
// local headers by hand: the library keeps offsets and general-purpose flags to itself, and both
// are needed to refuse overlapping members and to decode the old methods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kel {

struct MemberLayout {
  std::uint16_t flags = 0;   // general-purpose bit flags
  std::uint16_t method = 0;  // as stored, 99 for AES whatever is packed inside
  std::uint64_t packed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t header_offset = 0;  // the local header
  std::uint64_t data_end = 0;       // one past the member's packed bytes
  std::string name;
};

struct ArchiveLayout {
  std::vector<MemberLayout> members;  // in central-directory order, the library's indices
  std::uint64_t directory_offset = 0;
  std::uint64_t directory_end = 0;
};

// Reads the layout; on failure, problem says why.
std::optional<ArchiveLayout> read_archive_layout(Platform& platform, const std::string& path,
                                                 std::string& problem);

// Why the archive must not be unpacked at all: two members whose bytes overlap, or a member
// inside the central directory, as in archives built to unpack to far more than they hold.
// Empty when every member has bytes of its own.
std::string overlap_problem(const ArchiveLayout& layout);

}  // namespace kel
