// Canonical prefix codes read bit by bit, as deflate defines them: codes of one length are
// consecutive and shorter codes come first. Implode's trees are canonical too, once built.
#pragma once

#include <cstdint>
#include <vector>

#include "archiver/decoders/bit_input.h"

namespace kel {

class Huffman {
 public:
  static constexpr int kMaxBits = 16;

  // From the code length of each symbol (0: unused). False when the lengths oversubscribe the
  // code space; an incomplete code is allowed, and a symbol outside it decodes as -1.
  bool build(const std::vector<std::uint8_t>& lengths) {
    counts_.assign(kMaxBits + 1, 0);
    symbols_.assign(lengths.size(), 0);
    for (std::uint8_t length : lengths) ++counts_[length];
    counts_[0] = 0;
    int left = 1;
    for (int bits = 1; bits <= kMaxBits; ++bits) {
      left = (left << 1) - counts_[bits];
      if (left < 0) return false;
    }
    std::vector<int> offsets(kMaxBits + 2, 0);
    for (int bits = 1; bits <= kMaxBits; ++bits) offsets[bits + 1] = offsets[bits] + counts_[bits];
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) symbols_[offsets[lengths[symbol]]++] = static_cast<int>(symbol);
    }
    return true;
  }

  // reversed: the code's first bit is its most significant one in the stream (deflate);
  // otherwise the code is read as Implode stores it, inverted bit by bit.
  int decode(BitInput& in, bool inverted = false) const {
    int code = 0, first = 0, index = 0;
    for (int bits = 1; bits <= kMaxBits; ++bits) {
      code |= static_cast<int>(in.bits(1)) ^ (inverted ? 1 : 0);
      int count = counts_[bits];
      if (code - count < first) return symbols_[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
      if (in.overrun()) return -1;
    }
    return -1;
  }

 private:
  std::vector<int> counts_;
  std::vector<int> symbols_;
};

}  // namespace kel
