// The central directory of an archive read by hand, an entry at a time: the library holds every
// entry of a directory in memory at once, which for tens of thousands of members outweighs all
// the rest of an unpack. Only archives this reader reads exactly as the library does are taken.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archiver/archive_file.h"
#include "platform/platform.h"

namespace kel {

// One member as its central entry records it.
struct CentralEntry {
  std::uint64_t index = 0;  // in directory order, as the library counts them
  std::string name;         // as stored: only plain names of printable ASCII are taken
  std::uint64_t size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t header_offset = 0;  // the local header
  std::uint32_t crc = 0;
  std::uint32_t external_attributes = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint8_t system = 0;  // the host that made it, from the made-by version

  bool encrypted() const { return (flags & 1) != 0; }
};

// The member's time from its DOS date and time, in the host's local time, as the library makes
// it: extended time fields are not read.
std::int64_t dos_to_unix_time(std::uint16_t dos_time, std::uint16_t dos_date);

class ArchiveBytes;

// An archive's end records and central directory, checked on opening by one walk over every
// entry, then walked again as often as asked, a window of the file at a time.
class CentralDirectory {
 public:
  // Nothing when the archive cannot be read here, is damaged or holds anything this reader
  // leaves to the library (several end records, AES or strongly encrypted members, names that
  // are not plain ASCII or carry a Unicode path field, extra fields that do not parse, split
  // archives, gaps before the end records): the library then opens it and says what is wrong.
  static std::unique_ptr<CentralDirectory> open(FileCalls& platform, const std::string& path);
  static std::unique_ptr<CentralDirectory> open(ArchiveReader reader);
  ~CentralDirectory();
  CentralDirectory(const CentralDirectory&) = delete;
  CentralDirectory& operator=(const CentralDirectory&) = delete;

  std::uint64_t count() const { return count_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t end() const { return offset_ + size_; }
  std::uint64_t file_size() const { return file_size_; }
  // The files the archive is read from, and the bytes found before it.
  const ArchiveSpan& span() const;

  // Hands each entry in order to visit, which returns false to stop there. False when the
  // directory could not be read again.
  [[nodiscard]] bool each(const std::function<bool(const CentralEntry&)>& visit);
  // Where the entry's packed bytes start, past its local header; nothing when no local header
  // stands at its offset.
  std::optional<std::uint64_t> data_start(const CentralEntry& entry);

 private:
  CentralDirectory(std::unique_ptr<ArchiveBytes> bytes, std::uint64_t file_size);
  // Walks the directory, handing each entry on when visit is set; false when an entry is not
  // one this reader takes or the walk does not end exactly where the directory does.
  bool walk(const std::function<bool(const CentralEntry&)>* visit);

  std::unique_ptr<ArchiveBytes> bytes_;
  std::uint64_t file_size_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace kel
