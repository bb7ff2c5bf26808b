// The sliding window of the dictionary methods: bytes go out in large pieces, earlier ones stay
// behind for copies. Distances reaching before the first byte are the caller's to refuse, or,
// for the old methods, read as zeros as their definition says.
#pragma once

#include <cstdint>
#include <vector>

#include "archiver/decoders/method_decoder.h"

namespace kel {

class OutputWindow {
 public:
  // size must be a power of two at least as large as the farthest distance.
  OutputWindow(UnpackedOutput& out, std::size_t size) : out_(out), window_(size, 0) {}

  bool put(std::uint8_t byte) {
    window_[position_++ & (window_.size() - 1)] = byte;
    ++total_;
    if ((position_ & (window_.size() - 1)) == 0 || position_ - flushed_ >= kFlushAt) {
      return flush();
    }
    return true;
  }
  // Copies length bytes from distance back; a distance of 0 is never asked for.
  bool copy(std::size_t distance, std::size_t length) {
    std::size_t mask = window_.size() - 1;
    for (std::size_t i = 0; i < length; ++i) {
      if (!put(window_[(position_ - distance) & mask])) return false;
    }
    return true;
  }
  // Writes out what is not out yet; false when the output took no more.
  bool flush() {
    std::size_t mask = window_.size() - 1;
    while (flushed_ < position_) {
      std::size_t from = flushed_ & mask;
      std::size_t count = std::min<std::uint64_t>(position_ - flushed_, window_.size() - from);
      if (!out_.write(window_.data() + from, count)) return false;
      flushed_ += count;
    }
    return true;
  }
  std::uint64_t total() const { return total_; }

 private:
  static constexpr std::uint64_t kFlushAt = 16 * 1024;
  UnpackedOutput& out_;
  std::vector<std::uint8_t> window_;
  std::uint64_t position_ = 0;
  std::uint64_t flushed_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace kel
