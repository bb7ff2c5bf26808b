// Reading an archive's bytes a window at a time, and its little-endian numbers.
#include "archiver/archive_bytes.h"

namespace kel {

std::uint64_t little_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

const unsigned char* ArchiveBytes::at(std::uint64_t offset, std::size_t count, Window which) {
  Buffer& window = windows_[which];
  if (count > kWindow) return nullptr;
  if (offset < window.at || offset + count > window.at + window.bytes.size()) fill(window, offset);
  if (offset < window.at || offset + count > window.at + window.bytes.size()) return nullptr;
  return window.bytes.data() + (offset - window.at);
}

std::optional<std::vector<unsigned char>> ArchiveBytes::read(std::uint64_t offset,
                                                             std::size_t count, Window which) {
  if (count <= kWindow) {
    const unsigned char* bytes = at(offset, count, which);
    if (!bytes) return std::nullopt;
    return std::vector<unsigned char>(bytes, bytes + count);
  }
  std::vector<unsigned char> bytes(count);
  if (read_into(bytes.data(), offset, count) != count) return std::nullopt;
  return bytes;
}

void ArchiveBytes::fill(Buffer& window, std::uint64_t offset) {
  window.bytes.resize(kWindow);
  window.at = offset;
  window.bytes.resize(read_into(window.bytes.data(), offset, kWindow));
}

std::size_t ArchiveBytes::read_into(unsigned char* into, std::uint64_t offset, std::size_t count) {
  Result<std::size_t> got = reader_.read_at(offset, into, count);
  return got ? *got : 0;
}

}  // namespace kel
