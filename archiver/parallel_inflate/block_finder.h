// Where a deflate block starts in the middle of a stream, found without decoding what comes
// before it: the places at which one large member can be split among threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kel {

// A block start: a dynamic block's header at a bit, or a stored block whose length field stands
// at a byte (its header and padding lie in the bits just before, all zero).
struct BlockStart {
  std::uint64_t bit = 0;  // the dynamic header's first bit, or the stored length's first bit
  bool stored = false;
};

// The first place in bits [from, to) of data[0, size) where a non-final block plausibly starts:
// a dynamic header whose codes are all whole and which decodes into valid code lengths, or a
// stored block whose length and its complement agree. Plausible only: the caller checks the
// stream decodes from there.
std::optional<BlockStart> find_block_start(const unsigned char* data, std::size_t size,
                                           std::uint64_t from, std::uint64_t to);

}  // namespace kel
