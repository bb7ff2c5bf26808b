// Bits of a packed stream, least significant first, as every pre-deflate method and deflate
// store them. Past the end it gives zero bits and counts them, so decoders need no check per
// bit: they ask overrun() once per symbol and call the stream cut short.
#pragma once

#include <cstdint>
#include <vector>

#include "archiver/decoders/method_decoder.h"

namespace kel {

class BitInput {
 public:
  explicit BitInput(PackedInput& in) : in_(in), buffer_(64 * 1024) {}

  std::uint32_t bits(int count) {  // count at most 24
    while (held_ < count) {
      bit_buffer_ |= static_cast<std::uint32_t>(next_byte()) << held_;
      held_ += 8;
    }
    std::uint32_t value = bit_buffer_ & ((1u << count) - 1);
    bit_buffer_ >>= count;
    held_ -= count;
    return value;
  }
  // Drops bits up to the next byte boundary.
  void align() {
    bit_buffer_ >>= held_ % 8;
    held_ -= held_ % 8;
  }
  // A whole byte after align().
  std::uint8_t byte() { return static_cast<std::uint8_t>(bits(8)); }

  bool overrun() const { return overrun_ > 0; }
  bool failed() const { return failed_; }
  // The stream's verdict when it ended early: cut short, or unreadable.
  DecodeResult short_result() const {
    return failed_ ? DecodeResult::unreadable : DecodeResult::truncated;
  }

 private:
  std::uint8_t next_byte() {
    if (at_ == size_ && !ended_) {
      long got = in_.read(buffer_.data(), buffer_.size());
      if (got < 0) failed_ = true;
      ended_ = got <= 0;
      at_ = 0;
      size_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    if (at_ < size_) return buffer_[at_++];
    ++overrun_;
    return 0;
  }

  PackedInput& in_;
  std::vector<unsigned char> buffer_;
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  std::uint64_t overrun_ = 0;
  std::uint32_t bit_buffer_ = 0;
  int held_ = 0;
};

}  // namespace kel
