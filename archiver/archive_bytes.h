// An archive file read through the machine a window at a time, and the little-endian numbers its
// records are made of: what the central-directory reader and the layout reader both walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "archiver/archive_file.h"
#include "platform/platform.h"

namespace kel {

// The fixed parts of the records, in bytes, and the longest comment after the end record.
inline constexpr std::size_t kEndRecord = 22;
inline constexpr std::size_t kZip64Locator = 20;
inline constexpr std::size_t kZip64Record = 56;
inline constexpr std::size_t kCentralHeader = 46;
inline constexpr std::size_t kLocalHeader = 30;
inline constexpr std::size_t kMaxComment = 0xffff;

// The value of a little-endian number of the given bytes.
std::uint64_t little_endian(const unsigned char* bytes, int count);

// The archive held open for reading, across its parts. A directory is walked from its start to its
// end and local headers follow each other through the file, so a window read ahead for each serves
// many records with one read.
class ArchiveBytes {
 public:
  enum Window { kDirectory, kHeaders };
  // Large enough for the largest central entry, whose three variable fields may be 64 KiB each.
  static constexpr std::size_t kWindow = 256 * 1024;

  // Only read: the handles close with this, and a close that fails loses nothing.
  explicit ArchiveBytes(ArchiveReader reader) : reader_(std::move(reader)) {}

  std::optional<std::uint64_t> size() { return reader_.size(); }
  const ArchiveSpan& span() const { return reader_.span(); }
  // Exactly count bytes (at most a window) from offset, valid until the window's next call;
  // null when the file does not hold them.
  const unsigned char* at(std::uint64_t offset, std::size_t count, Window which = kDirectory);
  // Exactly count bytes from offset, of any size, or nothing: through the window when they fit
  // in one, else read straight.
  std::optional<std::vector<unsigned char>> read(std::uint64_t offset, std::size_t count,
                                                 Window which = kDirectory);

 private:
  struct Buffer {
    std::vector<unsigned char> bytes;
    std::uint64_t at = 0;
  };
  // The window from offset on, as much of it as the file holds; empty when it cannot be read.
  void fill(Buffer& window, std::uint64_t offset);
  // Up to count bytes from offset into the buffer; how many the file gave.
  std::size_t read_into(unsigned char* into, std::uint64_t offset, std::size_t count);

  ArchiveReader reader_;
  Buffer windows_[2];
};

}  // namespace kel
