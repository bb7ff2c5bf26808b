// The search for block starts: every bit is tried as a dynamic header and every byte as a stored
// block's length, the cheap tests first, so that most places cost a few instructions.
#include "archiver/parallel_inflate/block_finder.h"

#include <array>
#include <cstring>

namespace kel {

namespace {

constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits from any bit of the buffer, least significant first; zeros past its end, counted.
class Bits {
 public:
  Bits(const unsigned char* data, std::size_t size, std::uint64_t at)
      : data_(data), size_(size), at_(at) {}
  // The next count bits (at most 25) without taking them.
  std::uint32_t peek(int count) {
    std::size_t byte = static_cast<std::size_t>(at_ / 8);
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      if (byte + i < size_) word |= static_cast<std::uint32_t>(data_[byte + i]) << (8 * i);
    }
    if (byte + 4 > size_ && (at_ + static_cast<std::uint64_t>(count) + 7) / 8 > size_) {
      past_end_ = true;
    }
    return (word >> (at_ % 8)) & ((1u << count) - 1);
  }
  void skip(int count) { at_ += static_cast<std::uint64_t>(count); }
  std::uint32_t take(int count) {
    std::uint32_t value = peek(count);
    skip(count);
    return value;
  }
  bool past_end() const { return past_end_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::uint64_t at_;
  bool past_end_ = false;
};

// Whether code lengths make a whole prefix code (every code of the space used): the codes a
// compressor builds are whole, but for a code of one symbol.
template <std::size_t N>
bool whole_code(const std::array<std::uint8_t, N>& lengths, int count, int most_bits) {
  int counts[16] = {};
  int used = 0;
  for (int i = 0; i < count; ++i) {
    if (lengths[i] > most_bits) return false;
    ++counts[lengths[i]];
    used += lengths[i] != 0 ? 1 : 0;
  }
  if (used == 1) return counts[1] == 1;
  int left = 1;
  for (int bits = 1; bits <= most_bits; ++bits) {
    left = (left << 1) - counts[bits];
    if (left < 0) return false;
  }
  return left == 0;
}

// The code lengths' own code, of at most 7 bits, as a table of every 7 bits that may follow:
// the symbol they start with and its length.
class Precode {
 public:
  explicit Precode(const std::array<std::uint8_t, 19>& lengths) {
    int code = 0;
    for (int bits = 1; bits <= 7; ++bits) {
      for (int symbol = 0; symbol < 19; ++symbol) {
        if (lengths[symbol] != bits) continue;
        // Deflate sends a code's first bit first: the table is read with its bits reversed.
        int reversed = 0;
        for (int i = 0; i < bits; ++i) reversed |= ((code >> i) & 1) << (bits - 1 - i);
        for (int fill = reversed; fill < 128; fill += 1 << bits) {
          table_[fill] = static_cast<std::uint16_t>(symbol | bits << 8);
        }
        ++code;
      }
      code <<= 1;
    }
  }
  int decode(Bits& in) const {
    std::uint16_t entry = table_[in.peek(7)];
    in.skip(entry >> 8);
    return entry & 0xff;
  }

 private:
  std::array<std::uint16_t, 128> table_{};
};

// 64 bits from a bit on, where eight bytes from its byte are in the buffer.
std::uint64_t word_at(const unsigned char* data, std::uint64_t bit) {
  std::uint64_t word;
  std::memcpy(&word, data + bit / 8, sizeof word);
  return word >> (bit % 8);
}

// The cheap half of a dynamic header's test, from two words: the counts in range, and the code
// lengths' code whole. Most places that start with the right three bits fail here.
bool plausible_header(const unsigned char* data, std::size_t size, std::uint64_t bit) {
  if (bit / 8 + 8 + 8 > size) return true;  // too near the end for words: the full test decides
  std::uint64_t head = word_at(data, bit);
  if (((head >> 3) & 31) > 29 || ((head >> 8) & 31) > 29) return false;
  int precodes = static_cast<int>((head >> 13) & 15) + 4;
  std::uint64_t lengths = word_at(data, bit + 17);
  int counts[8] = {};
  for (int i = 0; i < precodes; ++i) ++counts[(lengths >> (3 * i)) & 7];
  int left = 1;
  for (int bits = 1; bits <= 7; ++bits) {
    left = (left << 1) - counts[bits];
    if (left < 0) return false;
  }
  return left == 0 || (left == 64 && counts[1] == 1);
}

bool dynamic_header_at(const unsigned char* data, std::size_t size, std::uint64_t bit) {
  if (!plausible_header(data, size, bit)) return false;
  Bits in(data, size, bit);
  if (in.take(3) != 4) return false;  // not final, dynamic: 0, then 2 in two bits
  int literals = static_cast<int>(in.take(5)) + 257;
  int distances = static_cast<int>(in.take(5)) + 1;
  int precodes = static_cast<int>(in.take(4)) + 4;
  if (literals > 286 || distances > 30) return false;
  std::array<std::uint8_t, 19> precode{};
  for (int i = 0; i < precodes; ++i) precode[kCodeLengthOrder[i]] = in.take(3);
  if (!whole_code(precode, 19, 7)) return false;
  Precode code(precode);
  std::array<std::uint8_t, 320> lengths{};
  int total = literals + distances;
  for (int at = 0; at < total;) {
    int symbol = code.decode(in);
    if (in.past_end()) return false;
    if (symbol < 16) {
      lengths[at++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    if (symbol == 16 && at == 0) return false;
    std::uint8_t value = symbol == 16 ? lengths[at - 1] : 0;
    int repeat = symbol == 16   ? 3 + static_cast<int>(in.take(2))
                 : symbol == 17 ? 3 + static_cast<int>(in.take(3))
                                : 11 + static_cast<int>(in.take(7));
    if (at + repeat > total) return false;
    while (repeat-- > 0) lengths[at++] = value;
  }
  if (lengths[256] == 0) return false;  // no end of block
  std::array<std::uint8_t, 320> distance_lengths{};
  for (int i = 0; i < distances; ++i) distance_lengths[i] = lengths[literals + i];
  bool no_distances = true;
  for (int i = 0; i < distances; ++i) no_distances = no_distances && distance_lengths[i] == 0;
  return whole_code(lengths, literals, 15) &&
         (no_distances || whole_code(distance_lengths, distances, 15));
}

// A stored block's length at the byte, its complement after it, and zeros in the three bits
// before it (its header, not final, and padding at the least).
bool stored_block_at(const unsigned char* data, std::size_t size, std::size_t byte) {
  if (byte < 1 || byte + 4 > size) return false;
  unsigned length = data[byte] | data[byte + 1] << 8;
  unsigned check = data[byte + 2] | data[byte + 3] << 8;
  return length == (~check & 0xffff) && (data[byte - 1] & 0xe0) == 0;
}

}  // namespace

std::optional<BlockStart> find_block_start(const unsigned char* data, std::size_t size,
                                           std::uint64_t from, std::uint64_t to) {
  to = std::min<std::uint64_t>(to, static_cast<std::uint64_t>(size) * 8);
  std::uint64_t bit = from;
  // 56 places at a time from one word: those whose three bits are 0, 0, 1 (not final, dynamic),
  // which seven places in eight are not, and every byte in them as a stored block's length.
  while (bit < to && bit / 8 + 16 <= size) {
    std::uint64_t word = word_at(data, bit);
    std::uint64_t starts = ~word & ~(word >> 1) & (word >> 2) & ((std::uint64_t{1} << 56) - 1);
    std::uint64_t stored_from = (bit + 7) / 8;
    for (std::size_t byte = stored_from; byte * 8 < bit + 56 && byte * 8 < to; ++byte) {
      if (!stored_block_at(data, size, byte)) continue;
      // A dynamic header before it among these places comes first.
      std::uint64_t before = byte * 8 - bit;
      std::uint64_t earlier = starts & ((std::uint64_t{1} << before) - 1);
      while (earlier != 0) {
        std::uint64_t at = bit + static_cast<std::uint64_t>(__builtin_ctzll(earlier));
        if (dynamic_header_at(data, size, at)) return BlockStart{at, false};
        earlier &= earlier - 1;
      }
      return BlockStart{byte * 8, true};
    }
    while (starts != 0) {
      std::uint64_t at = bit + static_cast<std::uint64_t>(__builtin_ctzll(starts));
      if (at >= to) return std::nullopt;
      if (dynamic_header_at(data, size, at)) return BlockStart{at, false};
      starts &= starts - 1;
    }
    bit += 56;
  }
  for (; bit < to; ++bit) {
    std::size_t byte = static_cast<std::size_t>(bit / 8);
    if (bit % 8 == 0 && stored_block_at(data, size, byte)) return BlockStart{bit, true};
    unsigned three = (data[byte] | (byte + 1 < size ? data[byte + 1] << 8 : 0)) >> (bit % 8);
    if ((three & 7) != 4) continue;
    if (dynamic_header_at(data, size, bit)) return BlockStart{bit, false};
  }
  return std::nullopt;
}

}  // namespace kel
