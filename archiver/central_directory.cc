// Reading the end records and the central directory by hand, with the zip64 records, and taking
// only the archives the library would open and read the same: everything else is left to it.
#include "archiver/central_directory.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "archiver/archive_bytes.h"

namespace kel {

namespace {

// The library looks for the end record in this much of the file's tail.
constexpr std::size_t kTailSearched = kMaxComment + kEndRecord + kZip64Locator;
constexpr std::uint32_t kFull32 = 0xffffffff;
constexpr std::uint16_t kFull16 = 0xffff;
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint16_t kStrongEncryption = 1 << 6;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;
// The library keeps offsets and sizes in signed 64 bits.
constexpr std::uint64_t kLargest = 0x7fffffffffffffff;

// The entry's fields of fixed place; gives the disk number, which the library checks too.
std::uint64_t read_fixed_fields(const unsigned char* p, CentralEntry& entry) {
  entry.system = p[5];
  entry.flags = static_cast<std::uint16_t>(little_endian(p + 8, 2));
  entry.method = static_cast<std::uint16_t>(little_endian(p + 10, 2));
  entry.dos_time = static_cast<std::uint16_t>(little_endian(p + 12, 2));
  entry.dos_date = static_cast<std::uint16_t>(little_endian(p + 14, 2));
  entry.crc = static_cast<std::uint32_t>(little_endian(p + 16, 4));
  entry.packed_size = little_endian(p + 20, 4);
  entry.size = little_endian(p + 24, 4);
  entry.external_attributes = static_cast<std::uint32_t>(little_endian(p + 38, 4));
  entry.header_offset = little_endian(p + 42, 4);
  return little_endian(p + 34, 2);
}

// Plain printable ASCII only: any other byte is read by the library in one encoding or another.
bool plain_ascii(const unsigned char* name, std::size_t length) {
  for (std::size_t k = 0; k < length; ++k) {
    if (name[k] < 0x20 || name[k] > 0x7e) return false;
  }
  return true;
}

// The extra fields parse to their very end, and the zip64 one holds exactly the fields that
// overflowed, in their order, which it gives the entry; false for anything else.
bool take_extra_fields(const unsigned char* extra, std::size_t extra_length, CentralEntry& entry,
                       std::uint64_t& disk) {
  bool size_full = entry.size == kFull32;
  bool packed_full = entry.packed_size == kFull32;
  bool offset_full = entry.header_offset == kFull32;
  bool disk_full = disk == kFull16;
  bool zip64_read = false;
  std::size_t e = 0;
  while (e < extra_length) {
    if (extra_length - e < 4) return false;
    std::uint64_t id = little_endian(extra + e, 2);
    std::size_t length = little_endian(extra + e + 2, 2);
    if (extra_length - e - 4 < length) return false;
    const unsigned char* data = extra + e + 4;
    if (id == kUnicodePathField) return false;
    if (id == kZip64Field) {
      if (zip64_read) return false;
      zip64_read = true;
      std::size_t wanted =
          (size_full ? 8 : 0) + (packed_full ? 8 : 0) + (offset_full ? 8 : 0) + (disk_full ? 4 : 0);
      if (length != wanted) return false;
      std::size_t used = 0;
      auto take = [&](bool full, std::uint64_t& field) {
        if (!full) return;
        field = little_endian(data + used, 8);
        used += 8;
      };
      take(size_full, entry.size);
      take(packed_full, entry.packed_size);
      take(offset_full, entry.header_offset);
      if (disk_full) disk = little_endian(data + used, 4);
    }
    e += 4 + length;
  }
  return zip64_read || !(size_full || packed_full || offset_full || disk_full);
}

// Where the one end record stands in the tail, or npos for none or several:
// where there are several, the library weighs them against each other. Where the tail is the
// whole window, the library leaves room for a zip64 locator before it.
std::size_t only_end_record(const unsigned char* tail, std::size_t tail_size) {
  std::size_t end_at = std::string::npos;
  for (std::size_t at = tail_size == kTailSearched ? kZip64Locator : 0;
       at + kEndRecord <= tail_size; ++at) {
    if (tail[at] == 'P' && tail[at + 1] == 'K' && tail[at + 2] == 5 && tail[at + 3] == 6) {
      if (end_at != std::string::npos) return std::string::npos;
      end_at = at;
    }
  }
  return end_at;
}

// The zip64 end record that the locator before the end record points to, taken only where the
// library reads it the same: one disk, right before the locator, its counts alike. Its figures
// replace the small ones, which either overflowed or say the same.
bool take_zip64_end(ArchiveBytes& file, const unsigned char* locator, std::uint64_t end_offset,
                    std::uint64_t& count, std::uint64_t& size, std::uint64_t& offset,
                    std::uint64_t& directory_end) {
  std::uint64_t record_at = little_endian(locator + 8, 8);
  if (little_endian(locator + 4, 4) != 0 || little_endian(locator + 16, 4) > 1) return false;
  if (record_at + kZip64Record + kZip64Locator != end_offset) return false;
  const unsigned char* record = file.at(record_at, kZip64Record);
  if (!record || little_endian(record, 4) != 0x06064b50 ||
      little_endian(record + 4, 8) != kZip64Record - 12 || little_endian(record + 16, 8) != 0) {
    return false;
  }
  std::uint64_t count64 = little_endian(record + 32, 8);
  std::uint64_t size64 = little_endian(record + 40, 8);
  std::uint64_t offset64 = little_endian(record + 48, 8);
  if (little_endian(record + 24, 8) != count64) return false;
  if ((count != kFull16 && count != count64) || (size != kFull32 && size != size64) ||
      (offset != kFull32 && offset != offset64)) {
    return false;
  }
  count = count64;
  size = size64;
  offset = offset64;
  directory_end = record_at;
  return true;
}

}  // namespace

std::int64_t dos_to_unix_time(std::uint16_t dos_time, std::uint16_t dos_date) {
  std::tm tm{};
  tm.tm_isdst = -1;  // the host's rules say whether summer time was in force
  tm.tm_year = ((dos_date >> 9) & 127) + 1980 - 1900;
  tm.tm_mon = ((dos_date >> 5) & 15) - 1;
  tm.tm_mday = dos_date & 31;
  tm.tm_hour = (dos_time >> 11) & 31;
  tm.tm_min = (dos_time >> 5) & 63;
  tm.tm_sec = (dos_time << 1) & 62;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

CentralDirectory::CentralDirectory(std::unique_ptr<ArchiveBytes> bytes, std::uint64_t file_size)
    : bytes_(std::move(bytes)), file_size_(file_size) {}

CentralDirectory::~CentralDirectory() = default;

std::unique_ptr<CentralDirectory> CentralDirectory::open(FileCalls& platform,
                                                         const std::string& path) {
  Result<ArchiveReader> opened = ArchiveReader::open(platform, path);
  if (!opened) return nullptr;
  return open(std::move(*opened));
}

std::unique_ptr<CentralDirectory> CentralDirectory::open(ArchiveReader reader) {
  auto bytes = std::make_unique<ArchiveBytes>(std::move(reader));
  std::optional<std::uint64_t> file_size = bytes->size();
  if (!file_size || *file_size < kEndRecord) return nullptr;
  std::unique_ptr<CentralDirectory> directory(new CentralDirectory(std::move(bytes), *file_size));
  ArchiveBytes& file = *directory->bytes_;

  // Exactly one end record in the tail.
  std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(*file_size, kTailSearched));
  std::uint64_t tail_at = *file_size - tail_size;
  const unsigned char* tail = file.at(tail_at, tail_size);
  if (!tail) return nullptr;
  std::size_t end_at = only_end_record(tail, tail_size);
  if (end_at == std::string::npos) return nullptr;
  const unsigned char* end = tail + end_at;
  std::uint64_t end_offset = tail_at + end_at;
  std::uint64_t comment_length = little_endian(end + 20, 2);
  if (kEndRecord + comment_length > tail_size - end_at) return nullptr;
  if (little_endian(end + 4, 4) != 0)
    return nullptr;  // this disk and the directory's: one disk only
  std::uint64_t on_disk = little_endian(end + 8, 2);
  std::uint64_t count = little_endian(end + 10, 2);
  std::uint64_t size = little_endian(end + 12, 4);
  std::uint64_t offset = little_endian(end + 16, 4);
  if (on_disk != count) return nullptr;
  std::uint64_t directory_end = end_offset;

  const unsigned char* locator = end_at >= kZip64Locator ? tail + end_at - kZip64Locator : nullptr;
  if (locator && little_endian(locator, 4) == 0x07064b50) {
    if (!take_zip64_end(file, locator, end_offset, count, size, offset, directory_end)) {
      return nullptr;
    }
  } else if (count == kFull16 || size == kFull32 || offset == kFull32) {
    return nullptr;
  }
  // The directory ends where the end records start: a gap is left to the library.
  if (offset > kLargest || size > kLargest || offset + size != directory_end) return nullptr;
  if (count > size / kCentralHeader) return nullptr;
  directory->count_ = count;
  directory->offset_ = offset;
  directory->size_ = size;
  if (!directory->walk(nullptr)) return nullptr;
  return directory;
}

bool CentralDirectory::each(const std::function<bool(const CentralEntry&)>& visit) {
  return walk(&visit);
}

bool CentralDirectory::walk(const std::function<bool(const CentralEntry&)>* visit) {
  std::uint64_t at = offset_;
  std::uint64_t directory_end = offset_ + size_;
  CentralEntry entry;
  for (std::uint64_t i = 0; i < count_; ++i) {
    if (directory_end - at < kCentralHeader) return false;
    const unsigned char* p = bytes_->at(at, kCentralHeader);
    if (!p || little_endian(p, 4) != 0x02014b50) return false;
    std::size_t name_length = little_endian(p + 28, 2);
    std::size_t extra_length = little_endian(p + 30, 2);
    std::size_t comment_length = little_endian(p + 32, 2);
    std::size_t whole = kCentralHeader + name_length + extra_length + comment_length;
    if (directory_end - at < whole) return false;
    p = bytes_->at(at, whole);
    if (!p) return false;

    entry.index = i;
    std::uint64_t disk = read_fixed_fields(p, entry);
    if (entry.method == kAesMethod || (entry.encrypted() && (entry.flags & kStrongEncryption))) {
      return false;
    }
    const unsigned char* name = p + kCentralHeader;
    if (!plain_ascii(name, name_length)) return false;
    if (!take_extra_fields(name + name_length, extra_length, entry, disk)) return false;
    if (disk != 0 || entry.size > kLargest || entry.packed_size > kLargest ||
        entry.header_offset > kLargest) {
      return false;
    }
    at += whole;
    if (visit) {
      entry.name.assign(reinterpret_cast<const char*>(name), name_length);
      if (!(*visit)(entry)) return true;
    }
  }
  return at == directory_end;
}

const ArchiveSpan& CentralDirectory::span() const { return bytes_->span(); }

std::optional<std::uint64_t> CentralDirectory::data_start(const CentralEntry& entry) {
  const unsigned char* local =
      bytes_->at(entry.header_offset, kLocalHeader, ArchiveBytes::kHeaders);
  if (!local || little_endian(local, 4) != 0x04034b50) return std::nullopt;
  return entry.header_offset + kLocalHeader + little_endian(local + 26, 2) +
         little_endian(local + 28, 2);
}

}  // namespace kel
