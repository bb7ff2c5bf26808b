// Shrink (method 1): LZW with codes of 9 to 13 bits. Code 256 leads a control code: 1 widens
// the codes by a bit, 2 frees every entry that no other entry continues (a partial clear), whose
// slots are then filled again from the lowest. Written from the format's published definition:
// no Debian library reads it.
#include <array>

#include "archiver/decoders/bit_input.h"

namespace kel {

namespace {

constexpr int kCodes = 8192;
constexpr int kControl = 256;
constexpr int kFirstFree = 257;
constexpr int kNone = -1;

class Unshrinker {
 public:
  Unshrinker(const PackedMember& member, PackedInput& in, UnpackedOutput& out)
      : size_(member.size), in_(in), out_(out) {
    for (int code = 0; code < kCodes; ++code) {
      parent_[code] = kNone;
      value_[code] = static_cast<std::uint8_t>(code);
      used_[code] = code < kControl;
    }
  }

  DecodeResult run() {
    if (size_ == 0) return DecodeResult::done;
    int previous = static_cast<int>(in_.bits(code_bits_));
    if (in_.overrun()) return in_.short_result();
    if (previous >= kControl) return DecodeResult::damaged;
    if (!emit(previous)) return DecodeResult::refused;
    while (written_ < size_) {
      int code = static_cast<int>(in_.bits(code_bits_));
      if (in_.overrun()) return in_.short_result();
      if (code == kControl) {
        std::uint32_t control = in_.bits(code_bits_);
        if (control == 1 && code_bits_ < 13) {
          ++code_bits_;
        } else if (control == 2) {
          partial_clear();
        } else {
          return DecodeResult::damaged;
        }
        continue;
      }
      int first;
      if (used_[code]) {
        if (!first_byte(code, first)) return DecodeResult::damaged;
        add(previous, first);
        if (!emit(code)) return written_ > size_ ? DecodeResult::damaged : DecodeResult::refused;
      } else {
        // A code defined by this very step: the previous string and its own first byte.
        if (code != next_free_ || !first_byte(previous, first)) return DecodeResult::damaged;
        add(previous, first);
        if (!emit(code)) return DecodeResult::refused;
      }
      previous = code;
    }
    return DecodeResult::done;
  }

 private:
  bool first_byte(int code, int& first) const {
    for (int steps = 0; steps < kCodes; ++steps) {
      if (parent_[code] == kNone) {
        first = value_[code];
        return true;
      }
      code = parent_[code];
    }
    return false;  // entries that lead round in a circle
  }

  void add(int parent, int byte) {
    if (next_free_ >= kCodes) return;
    parent_[next_free_] = parent;
    value_[next_free_] = static_cast<std::uint8_t>(byte);
    used_[next_free_] = true;
    while (next_free_ < kCodes && used_[next_free_]) ++next_free_;
  }

  void partial_clear() {
    std::array<bool, kCodes> continued{};
    for (int code = kFirstFree; code < kCodes; ++code) {
      if (used_[code] && parent_[code] != kNone) continued[parent_[code]] = true;
    }
    for (int code = kFirstFree; code < kCodes; ++code) {
      if (!continued[code]) used_[code] = false;
    }
    next_free_ = kFirstFree;
    while (next_free_ < kCodes && used_[next_free_]) ++next_free_;
  }

  // Writes a code's string, which lies in the table back to front.
  bool emit(int code) {
    std::size_t length = 0;
    while (code != kNone) {
      if (length == stack_.size()) return false;
      stack_[length++] = value_[code];
      code = parent_[code];
    }
    if (written_ + length > size_) {
      written_ = size_ + 1;
      return false;
    }
    for (std::size_t i = 0; i < length / 2; ++i) std::swap(stack_[i], stack_[length - 1 - i]);
    written_ += length;
    return out_.write(stack_.data(), length);
  }

  std::uint64_t size_;
  BitInput in_;
  UnpackedOutput& out_;
  std::array<int, kCodes> parent_;
  std::array<std::uint8_t, kCodes> value_;
  std::array<bool, kCodes> used_;
  std::array<std::uint8_t, kCodes> stack_;
  int code_bits_ = 9;
  int next_free_ = kFirstFree;
  std::uint64_t written_ = 0;
};

}  // namespace

DecodeResult decode_shrunk(const PackedMember& member, PackedInput& in, UnpackedOutput& out) {
  return Unshrinker(member, in, out).run();
}

}  // namespace kel
