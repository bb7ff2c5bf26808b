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

// Reads the layout; a refusal says why in the words of the report.
Result<ArchiveLayout> read_archive_layout(Platform& platform, const std::string& path);

// Where one member's bytes lie, from its local header to the end of its packed bytes.
struct MemberSpan {
  std::uint64_t header_offset = 0;
  std::uint64_t data_end = 0;
  std::uint64_t index = 0;  // in central-directory order
};

// Bytes that two members share, or that a member shares with the central directory (then
// earlier is the same as later).
struct Overlap {
  std::uint64_t later = 0;
  std::uint64_t earlier = 0;
  bool directory = false;
};

// Whether the archive must not be unpacked at all: two members whose bytes overlap, or a member
// inside the central directory, as in archives built to unpack to far more than they hold.
std::optional<Overlap> find_overlap(std::vector<MemberSpan> spans, std::uint64_t directory_offset,
                                    std::uint64_t directory_end);
// The overlap said in words, given the members' names.
std::string overlap_words(const Overlap& overlap, const std::string& later,
                          const std::string& earlier);

// Refused, with the overlap in words, unless every member of the layout has bytes of its own.
Status members_apart(const ArchiveLayout& layout);

}  // namespace kel
