// Reduce (methods 2 to 5, compression factors 1 to 4): each byte is read through the follower
// set of the byte before it, and the bytes so read drive a small machine in which the marker
// byte 144 leads a copy of earlier output. Written from the format's published definition: no
// Debian library, nor any extractor here, reads it.
#include <array>

#include "archiver/decoders/bit_input.h"
#include "archiver/decoders/output_window.h"

namespace kel {

namespace {

constexpr std::uint8_t kMarker = 144;

// Bits of an index into a follower set of n bytes.
int index_bits(int n) {
  int bits = 1;
  while ((1 << bits) < n) ++bits;
  return bits;
}

}  // namespace

DecodeResult decode_reduced(const PackedMember& member, PackedInput& packed, UnpackedOutput& out) {
  int factor = member.method - 1;
  BitInput in(packed);
  std::array<std::array<std::uint8_t, 64>, 256> followers{};
  std::array<int, 256> counts{};
  for (int byte = 255; byte >= 0; --byte) {
    counts[byte] = static_cast<int>(in.bits(6));
    for (int i = 0; i < counts[byte]; ++i) followers[byte][i] = in.byte();
  }
  if (in.overrun()) return in.short_result();

  OutputWindow window(out, 64 * 1024);
  std::uint8_t last = 0;
  int state = 0;
  std::uint32_t length_mask = 0x7fu >> (factor - 1);
  std::uint32_t value = 0, length = 0;
  while (window.total() < member.size) {
    std::uint8_t byte;
    if (counts[last] == 0 || in.bits(1) == 1) {
      byte = in.byte();
    } else {
      std::uint32_t index = in.bits(index_bits(counts[last]));
      if (index >= static_cast<std::uint32_t>(counts[last])) return DecodeResult::damaged;
      byte = followers[last][index];
    }
    if (in.overrun()) return in.short_result();
    last = byte;
    bool fits = true;
    switch (state) {
      case 0:
        if (byte == kMarker) {
          state = 1;
        } else {
          fits = window.put(byte);
        }
        break;
      case 1:
        if (byte == 0) {
          fits = window.put(kMarker);
          state = 0;
        } else {
          value = byte;
          length = value & length_mask;
          state = length == length_mask ? 2 : 3;
        }
        break;
      case 2:
        length += byte;
        state = 3;
        break;
      default: {
        std::size_t distance = ((value >> (8 - factor)) << 8) + byte + 1;
        std::size_t count = std::min<std::uint64_t>(length + 3, member.size - window.total());
        fits = window.copy(distance, count);  // before the start: zeros, as defined
        state = 0;
      }
    }
    if (!fits) return DecodeResult::refused;
  }
  return window.flush() ? DecodeResult::done : DecodeResult::refused;
}

}  // namespace kel
