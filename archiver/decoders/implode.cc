// Implode (method 6): an LZ77 stream whose lengths, distances and (with three trees) literals
// are coded by Shannon-Fano trees stored at its start. Flag bit 1 gives an 8 KiB window (else
// 4 KiB), bit 2 the literal tree. Written from the format's published definition: no Debian
// library reads it. The trees' codes are canonical, read with every bit inverted.
#include "archiver/decoders/huffman.h"
#include "archiver/decoders/output_window.h"

namespace kel {

namespace {

// A stored tree: a count of bytes, then bytes that each give a run of values of one length.
bool read_tree(BitInput& in, std::size_t values, Huffman& tree) {
  std::size_t bytes = in.byte() + 1u;
  std::vector<std::uint8_t> lengths;
  for (std::size_t i = 0; i < bytes; ++i) {
    std::uint8_t byte = in.byte();
    std::size_t run = (byte >> 4) + 1u;
    std::uint8_t length = static_cast<std::uint8_t>((byte & 0x0f) + 1);
    if (lengths.size() + run > values) return false;
    lengths.insert(lengths.end(), run, length);
  }
  return !in.overrun() && lengths.size() == values && tree.build(lengths);
}

}  // namespace

DecodeResult decode_imploded(const PackedMember& member, PackedInput& packed, UnpackedOutput& out) {
  bool large_window = (member.flags & 0x02) != 0;
  bool literal_tree = (member.flags & 0x04) != 0;
  BitInput in(packed);
  Huffman literals, lengths, distances;
  if (literal_tree && !read_tree(in, 256, literals))
    return in.overrun() ? in.short_result() : DecodeResult::damaged;
  if (!read_tree(in, 64, lengths) || !read_tree(in, 64, distances)) {
    return in.overrun() ? in.short_result() : DecodeResult::damaged;
  }
  int low_bits = large_window ? 7 : 6;
  std::size_t minimum = literal_tree ? 3 : 2;

  OutputWindow window(out, 64 * 1024);
  while (window.total() < member.size) {
    bool fits;
    if (in.bits(1) == 1) {
      int byte = literal_tree ? literals.decode(in, true) : static_cast<int>(in.bits(8));
      if (in.overrun()) return in.short_result();
      if (byte < 0) return DecodeResult::damaged;
      fits = window.put(static_cast<std::uint8_t>(byte));
    } else {
      std::size_t low = in.bits(low_bits);
      int high = distances.decode(in, true);
      int length_code = lengths.decode(in, true);
      if (in.overrun()) return in.short_result();
      if (high < 0 || length_code < 0) return DecodeResult::damaged;
      std::size_t length = static_cast<std::size_t>(length_code);
      if (length == 63) length += in.bits(8);
      length += minimum;
      std::size_t distance = (static_cast<std::size_t>(high) << low_bits | low) + 1;
      std::size_t count = std::min<std::uint64_t>(length, member.size - window.total());
      fits = window.copy(distance, count);  // before the start: zeros, as defined
    }
    if (!fits) return DecodeResult::refused;
  }
  return window.flush() ? DecodeResult::done : DecodeResult::refused;
}

}  // namespace kel
