// Deflate and Deflate64 from the format's definition. Deflate64 differs in three points: a 64 KiB
// window, distance codes 30 and 31, and length code 285 carrying 16 extra bits. No Debian library
// reads Deflate64, so it is ours; plain deflate goes the fast library road and comes here only
// for the fuzzer and for checking this decoder against the library.
#include "archiver/decoders/huffman.h"
#include "archiver/decoders/output_window.h"

namespace kel {

namespace {

// Unpacks a chain of blocks: run() reads each block's three header bits and picks a handler, and
// the fixed and dynamic handlers build a literal and a distance code that codes() then follows up
// to the end-of-block symbol. All blocks share one bit reader and one window, so a block starts at
// the very bit where the last one stopped, and a copy may reach into earlier blocks. The tables
// give a base value and a count of extra bits: length symbol 265 is index 8, base 11 with one
// extra bit, so 11 or 12.
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last two entries serve Deflate64 only: 49153 plus 14 extra bits reaches at most 65536,
// exactly the window's size.
constexpr int kDistanceBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                   17,   25,   33,   49,    65,    97,    129,   193,
                                   257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                   4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr int kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// Lengths are stored in this order so that trailing ones can be left out; those not sent stay 0,
// meaning unused.
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

class Inflater {
 public:
  Inflater(bool deflate64, PackedInput& in, UnpackedOutput& out)
      : deflate64_(deflate64), in_(in), window_(out, 64 * 1024) {}

  DecodeResult run() {
    bool last = false;
    while (!last) {
      last = in_.bits(1) == 1;
      std::uint32_t type = in_.bits(2);
      DecodeResult result = type == 0   ? stored()
                            : type == 1 ? fixed()
                            : type == 2 ? dynamic()
                                        : DecodeResult::damaged;
      // Asked before the result: past the end the reader gives zero bits, which can look like
      // damage when the stream is merely cut short.
      if (in_.overrun()) return in_.short_result();
      if (result != DecodeResult::done) return result;
    }
    return window_.flush() ? DecodeResult::done : DecodeResult::refused;
  }

 private:
  DecodeResult stored() {
    in_.align();
    std::uint32_t length = in_.bits(16);
    std::uint32_t check = in_.bits(16);
    // The second field is the first with every bit inverted: length 5 must come with 0xfffa.
    if (length != (~check & 0xffff)) return DecodeResult::damaged;
    for (std::uint32_t i = 0; i < length; ++i) {
      std::uint8_t byte = in_.byte();
      if (in_.overrun()) return in_.short_result();
      if (!window_.put(byte)) return DecodeResult::refused;
    }
    return DecodeResult::done;
  }

  DecodeResult fixed() {
    std::vector<std::uint8_t> lengths(288);
    // These lengths fill the code space exactly, so build cannot fail here. Symbols 286 and 287
    // get codes too, but codes() rejects them.
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::vector<std::uint8_t> distances(32, 5);
    Huffman literal_code, distance_code;
    literal_code.build(lengths);
    distance_code.build(distances);
    return codes(literal_code, distance_code);
  }

  DecodeResult dynamic() {
    int literals = static_cast<int>(in_.bits(5)) + 257;
    int distances = static_cast<int>(in_.bits(5)) + 1;
    int code_lengths = static_cast<int>(in_.bits(4)) + 4;
    // Five bits can ask for up to 288 symbols, more than plain deflate defines.
    if (literals > 286 && !deflate64_) return DecodeResult::damaged;
    std::vector<std::uint8_t> lengths(19, 0);
    for (int i = 0; i < code_lengths; ++i) lengths[kCodeLengthOrder[i]] = in_.bits(3);
    Huffman length_code;
    if (!length_code.build(lengths)) return DecodeResult::damaged;
    // Both codes' lengths form one list, so a repeat may run from the literal part into the
    // distance part.
    std::vector<std::uint8_t> all(literals + distances, 0);
    for (int at = 0; at < literals + distances;) {
      int symbol = length_code.decode(in_);
      if (symbol < 0) return in_.overrun() ? in_.short_result() : DecodeResult::damaged;
      if (symbol < 16) {
        all[at++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      int repeat;
      if (symbol == 16) {
        if (at == 0) return DecodeResult::damaged;
        // Symbol 16 repeats the length before it 3 to 6 times, so it cannot come first; 17 and 18
        // write runs of zeros.
        value = all[at - 1];
        repeat = 3 + static_cast<int>(in_.bits(2));
      } else if (symbol == 17) {
        repeat = 3 + static_cast<int>(in_.bits(3));
      } else {
        repeat = 11 + static_cast<int>(in_.bits(7));
      }
      // Checked before the run is written, which keeps it inside the list.
      if (at + repeat > literals + distances) return DecodeResult::damaged;
      while (repeat-- > 0) all[at++] = value;
    }
    if (all[256] == 0) return DecodeResult::damaged;  // no end-of-block code
    Huffman literal_code, distance_code;
    if (!literal_code.build({all.begin(), all.begin() + literals}) ||
        !distance_code.build({all.begin() + literals, all.end()})) {
      return DecodeResult::damaged;
    }
    return codes(literal_code, distance_code);
  }

  DecodeResult codes(const Huffman& literal_code, const Huffman& distance_code) {
    while (true) {
      int symbol = literal_code.decode(in_);
      // decode also gives -1 on overrun, so this must come before the damage check.
      if (in_.overrun()) return in_.short_result();
      if (symbol < 0) return DecodeResult::damaged;
      if (symbol < 256) {
        if (!window_.put(static_cast<std::uint8_t>(symbol))) return DecodeResult::refused;
        continue;
      }
      if (symbol == 256) return DecodeResult::done;
      symbol -= 257;
      if (symbol >= 29) return DecodeResult::damaged;
      std::size_t length;
      // Deflate64 reads 16 bits here, for lengths 3 to 65538; plain deflate takes 258 from the
      // table.
      if (symbol == 28 && deflate64_) {
        length = 3 + in_.bits(16);
      } else {
        length = kLengthBase[symbol] + in_.bits(kLengthExtra[symbol]);
      }
      int distance_symbol = distance_code.decode(in_);
      if (in_.overrun()) return in_.short_result();
      if (distance_symbol < 0 || distance_symbol >= (deflate64_ ? 32 : 30)) {
        return DecodeResult::damaged;
      }
      std::size_t distance =
          kDistanceBase[distance_symbol] + in_.bits(kDistanceExtra[distance_symbol]);
      // Nothing lies before the first byte written; the window would hand back zeros there instead
      // of failing.
      if (distance > window_.total()) return DecodeResult::damaged;
      if (!window_.copy(distance, length)) return DecodeResult::refused;
    }
  }

  bool deflate64_;
  BitInput in_;
  OutputWindow window_;
};

}  // namespace

DecodeResult decode_inflate(bool deflate64, PackedInput& in, UnpackedOutput& out) {
  return Inflater(deflate64, in, out).run();
}

}  // namespace kel
