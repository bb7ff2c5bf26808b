// Test-only encoders of Shrink and Implode; see old_method_encoders.h.
#include "tests/archiver/old_method_encoders.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "tests/archiver/raw_zip.h"

namespace kel::testing {

std::string shrink(const std::string& data) {
  BitWriter out;
  if (data.empty()) return {};
  std::map<std::pair<int, unsigned char>, int> table;
  int next = 257, width = 9;
  auto emit = [&](int code) {
    while (code >= (1 << width)) {
      out.bits(256, width);
      out.bits(1, width);
      ++width;
    }
    out.bits(static_cast<std::uint32_t>(code), width);
  };
  int current = static_cast<unsigned char>(data[0]);
  for (std::size_t i = 1; i < data.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(data[i]);
    auto found = table.find({current, byte});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current);
    if (next < 8192) table[{current, byte}] = next++;
    current = byte;
  }
  emit(current);
  return out.bytes();
}

namespace {

// A run-length form of the code lengths: bytes of (count - 1) << 4 | (length - 1).
std::string tree_bytes(const std::vector<int>& lengths) {
  std::string runs;
  for (std::size_t at = 0; at < lengths.size();) {
    std::size_t run = 1;
    while (at + run < lengths.size() && run < 16 && lengths[at + run] == lengths[at]) ++run;
    runs += static_cast<char>(((run - 1) << 4) | (lengths[at] - 1));
    at += run;
  }
  return static_cast<char>(runs.size() - 1) + runs;
}

// Canonical codes for the lengths, each written first bit first and inverted, as Implode keeps
// them.
class Tree {
 public:
  explicit Tree(std::vector<int> lengths) : lengths_(std::move(lengths)), codes_(lengths_.size()) {
    std::vector<int> count(17, 0), next(17, 0);
    for (int length : lengths_) ++count[length];
    int code = 0;
    for (int bits = 1; bits <= 16; ++bits) {
      code = (code + count[bits - 1]) << 1;
      next[bits] = code;
    }
    for (std::size_t symbol = 0; symbol < lengths_.size(); ++symbol) {
      codes_[symbol] = next[lengths_[symbol]]++;
    }
  }
  void put(BitWriter& out, std::size_t symbol) const {
    for (int bit = lengths_[symbol] - 1; bit >= 0; --bit)
      out.bits(((codes_[symbol] >> bit) & 1) ^ 1, 1);
  }
  std::string stored() const { return tree_bytes(lengths_); }

 private:
  std::vector<int> lengths_;
  std::vector<int> codes_;
};

std::vector<int> literal_lengths() {
  std::vector<int> lengths(256);
  for (int i = 0; i < 256; ++i) lengths[i] = i < 64 ? 8 : i < 128 ? 7 : 9;
  return lengths;
}

std::vector<int> length_lengths() {
  std::vector<int> lengths(64);
  for (int i = 0; i < 64; ++i) lengths[i] = i < 2 ? 2 : i < 4 ? 6 : 7;
  return lengths;
}

}  // namespace

std::string implode(const std::string& data, bool large_window, bool literal_tree) {
  Tree literals(literal_lengths()), lengths(length_lengths()), distances(std::vector<int>(64, 6));
  BitWriter out;
  std::string head =
      (literal_tree ? literals.stored() : "") + lengths.stored() + distances.stored();
  for (char byte : head) out.bits(static_cast<unsigned char>(byte), 8);
  int low_bits = large_window ? 7 : 6;
  std::size_t window = std::size_t{64} << low_bits;
  std::size_t minimum = literal_tree ? 3 : 2;
  std::size_t longest = minimum + 63 + 255;
  std::map<std::string, std::vector<std::size_t>> seen;  // where each three bytes stood
  for (std::size_t at = 0; at < data.size();) {
    std::size_t best_length = 0, best_distance = 0;
    if (at + 3 <= data.size()) {
      const std::vector<std::size_t>& places = seen[data.substr(at, 3)];
      for (std::size_t k = places.size(), tries = 0; k-- > 0 && tries < 32; ++tries) {
        std::size_t from = places[k];
        if (at - from > window) break;
        std::size_t length = 0;
        while (at + length < data.size() && length < longest &&
               data[from + length] == data[at + length]) {
          ++length;
        }
        if (length > best_length) {
          best_length = length;
          best_distance = at - from;
        }
      }
    }
    std::size_t step = 1;
    if (best_length >= minimum) {
      out.bits(0, 1);
      std::size_t code = best_distance - 1;
      out.bits(static_cast<std::uint32_t>(code & ((1u << low_bits) - 1)), low_bits);
      distances.put(out, code >> low_bits);
      std::size_t length_code = best_length - minimum;
      lengths.put(out, std::min<std::size_t>(length_code, 63));
      if (length_code >= 63) out.bits(static_cast<std::uint32_t>(length_code - 63), 8);
      step = best_length;
    } else {
      out.bits(1, 1);
      unsigned char byte = static_cast<unsigned char>(data[at]);
      if (literal_tree) {
        literals.put(out, byte);
      } else {
        out.bits(byte, 8);
      }
    }
    for (std::size_t i = 0; i < step; ++i, ++at) {
      if (at + 3 <= data.size()) seen[data.substr(at, 3)].push_back(at);
    }
  }
  return out.bytes();
}

}  // namespace kel::testing
