// Archives written byte by byte, for members no tool here makes: the old methods, streams of
// other libraries, forged sizes and headers that overlap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel::testing {

struct RawMember {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::string packed;  // the bytes as they stand in the archive
  std::string data;    // what they unpack to: gives the CRC and, unless size is set, the size
  std::optional<std::uint32_t> size;
  std::uint32_t unix_mode = 0100644;
  // The central entry points at the local header of this earlier member instead of its own.
  std::optional<std::size_t> header_of;
};

std::string raw_zip(const std::vector<RawMember>& members);
std::uint32_t crc32_of(const std::string& bytes);

// Bits least significant first, as the packing methods store them.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) bytes_ += '\0';
      if ((value >> i) & 1) bytes_.back() = static_cast<char>(bytes_.back() | (1 << used_));
      used_ = (used_ + 1) % 8;
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int used_ = 0;
};

}  // namespace kel::testing
