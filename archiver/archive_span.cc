// Finding an archive's parts and making its directory's offsets right for reading it as one: a
// split archive's are counted from the start of each part, and those of an archive with bytes
// before it from where the archive starts. The directory is made right in memory, field by
// field in place, so the archive read as one is exactly as long as its files.
#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string_view>

#include "archiver/archive_bytes.h"
#include "archiver/archive_file.h"

namespace kel {

namespace {

constexpr std::uint64_t kEndSignature = 0x06054b50;
constexpr std::uint64_t kLocatorSignature = 0x07064b50;
constexpr std::uint64_t kZip64EndSignature = 0x06064b50;
constexpr std::uint64_t kCentralSignature = 0x02014b50;
constexpr std::uint64_t kLocalSignature = 0x04034b50;
constexpr std::uint64_t kFull16 = 0xffff;
constexpr std::uint64_t kFull32 = 0xffffffff;
// A directory larger than this is not held in memory to be made right.
constexpr std::uint64_t kLargestTail = 256u * 1024 * 1024;
constexpr int kMostVolumes = 999;

// Where a disk's offset lands in the archive read as one; nothing where it lands nowhere.
using OffsetMap = std::function<std::optional<std::uint64_t>(std::uint64_t disk, std::uint64_t)>;

void put_little_endian(unsigned char* at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool ends_with_blind(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return std::toupper(a) == std::toupper(b); });
}

// The end records as they stand in the archive read as one.
struct EndRecords {
  std::uint64_t end_at = 0;
  std::optional<std::uint64_t> zip64_at;  // the zip64 end record, just before its locator
  std::uint64_t this_disk = 0;
  std::uint64_t directory_disk = 0;
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;

  std::uint64_t records_start() const { return zip64_at ? *zip64_at : end_at; }
};

std::optional<std::vector<unsigned char>> read_bytes(ArchiveReader& reader, std::uint64_t at,
                                                     std::size_t count) {
  std::vector<unsigned char> bytes(count);
  Result<std::size_t> got = reader.read_at(at, bytes.data(), count);
  if (!got || *got != count) return std::nullopt;
  return bytes;
}

bool signature_at(ArchiveReader& reader, std::uint64_t at, std::uint64_t signature) {
  std::optional<std::vector<unsigned char>> bytes = read_bytes(reader, at, 4);
  return bytes && little_endian(bytes->data(), 4) == signature;
}

// The last end record of the tail whose comment fits, as unzip takes it, and the zip64 record
// where a locator stands before it.
std::optional<EndRecords> find_end_records(ArchiveReader& reader) {
  std::uint64_t size = reader.size();
  if (size < kEndRecord) return std::nullopt;
  std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecord + kMaxComment));
  std::optional<std::vector<unsigned char>> tail = read_bytes(reader, size - tail_size, tail_size);
  if (!tail) return std::nullopt;
  for (std::size_t at = tail_size - kEndRecord + 1; at-- > 0;) {
    const unsigned char* end = tail->data() + at;
    if (little_endian(end, 4) != kEndSignature) continue;
    if (at + kEndRecord + little_endian(end + 20, 2) > tail_size) continue;
    EndRecords records;
    records.end_at = size - tail_size + at;
    records.this_disk = little_endian(end + 4, 2);
    records.directory_disk = little_endian(end + 6, 2);
    records.count = little_endian(end + 10, 2);
    records.size = little_endian(end + 12, 4);
    records.offset = little_endian(end + 16, 4);
    if (records.end_at < kZip64Locator + kZip64Record) return records;
    std::uint64_t record_at = records.end_at - kZip64Locator - kZip64Record;
    std::optional<std::vector<unsigned char>> zip64 =
        read_bytes(reader, record_at, kZip64Record + kZip64Locator);
    if (!zip64 || little_endian(zip64->data() + kZip64Record, 4) != kLocatorSignature) {
      return records;
    }
    const unsigned char* record = zip64->data();
    if (little_endian(record, 4) != kZip64EndSignature ||
        little_endian(record + 4, 8) != kZip64Record - 12) {
      return std::nullopt;  // a zip64 record of another shape: left to the readers
    }
    records.zip64_at = record_at;
    records.this_disk = little_endian(record + 16, 4);
    records.directory_disk = little_endian(record + 20, 4);
    records.count = little_endian(record + 32, 8);
    records.size = little_endian(record + 40, 8);
    records.offset = little_endian(record + 48, 8);
    return records;
  }
  return std::nullopt;
}

// Makes one central entry's disk and offset right; its length, or nothing where it cannot be.
std::optional<std::size_t> fix_entry(unsigned char* p, std::size_t room, const OffsetMap& map) {
  if (room < kCentralHeader || little_endian(p, 4) != kCentralSignature) return std::nullopt;
  std::size_t name = little_endian(p + 28, 2);
  std::size_t extra = little_endian(p + 30, 2);
  std::size_t whole = kCentralHeader + name + extra + little_endian(p + 32, 2);
  if (whole > room) return std::nullopt;
  std::uint64_t disk = little_endian(p + 34, 2);
  std::uint64_t offset = little_endian(p + 42, 4);
  unsigned char* disk_field = nullptr;
  unsigned char* offset_field = nullptr;
  if (disk == kFull16 || offset == kFull32) {
    // The zip64 field holds, in this order, those of the four that overflow.
    unsigned char* field = p + kCentralHeader + name;
    unsigned char* fields_end = field + extra;
    while (field + 4 <= fields_end && little_endian(field, 2) != 1) {
      field += 4 + little_endian(field + 2, 2);
    }
    if (field + 4 > fields_end) return std::nullopt;
    unsigned char* value = field + 4;
    unsigned char* value_end = std::min(fields_end, value + little_endian(field + 2, 2));
    if (little_endian(p + 24, 4) == kFull32) value += 8;
    if (little_endian(p + 20, 4) == kFull32) value += 8;
    if (offset == kFull32) {
      if (value + 8 > value_end) return std::nullopt;
      offset_field = value;
      offset = little_endian(value, 8);
      value += 8;
    }
    if (disk == kFull16) {
      if (value + 4 > value_end) return std::nullopt;
      disk_field = value;
      disk = little_endian(value, 4);
    }
  }
  std::optional<std::uint64_t> mapped = map(disk, offset);
  if (!mapped) return std::nullopt;
  if (offset_field) {
    put_little_endian(offset_field, *mapped, 8);
  } else if (*mapped >= kFull32) {
    return std::nullopt;
  } else {
    put_little_endian(p + 42, *mapped, 4);
  }
  if (disk_field) {
    put_little_endian(disk_field, 0, 4);
  } else {
    put_little_endian(p + 34, 0, 2);
  }
  return whole;
}

// The end records made those of one disk, the directory at tail_at.
bool fix_end_records(std::vector<unsigned char>& tail, std::uint64_t tail_at,
                     const EndRecords& records) {
  unsigned char* end = tail.data() + (records.end_at - tail_at);
  for (int field : {4, 6}) {
    if (little_endian(end + field, 2) != kFull16) put_little_endian(end + field, 0, 2);
  }
  if (little_endian(end + 8, 2) != kFull16)
    put_little_endian(end + 8, little_endian(end + 10, 2), 2);
  if (little_endian(end + 16, 4) != kFull32) {
    if (tail_at >= kFull32) return false;
    put_little_endian(end + 16, tail_at, 4);
  }
  if (!records.zip64_at) return true;
  unsigned char* record = tail.data() + (*records.zip64_at - tail_at);
  unsigned char* locator = record + kZip64Record;
  put_little_endian(record + 16, 0, 4);
  put_little_endian(record + 20, 0, 4);
  put_little_endian(record + 24, little_endian(record + 32, 8), 8);
  put_little_endian(record + 48, tail_at, 8);
  put_little_endian(locator + 4, 0, 4);
  put_little_endian(locator + 8, *records.zip64_at, 8);
  put_little_endian(locator + 16, 1, 4);
  return true;
}

// The directory and the end records from where map puts the directory, made right; false
// where they cannot be, and the span is left as the files stand.
bool fix_directory(ArchiveReader& reader, ArchiveSpan& span, const EndRecords& records,
                   const OffsetMap& map) {
  std::optional<std::uint64_t> tail_at = map(records.directory_disk, records.offset);
  if (!tail_at || *tail_at + records.size != records.records_start()) return false;
  if (span.size - *tail_at > kLargestTail) return false;
  std::optional<std::vector<unsigned char>> tail =
      read_bytes(reader, *tail_at, static_cast<std::size_t>(span.size - *tail_at));
  if (!tail) return false;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < records.count; ++i) {
    std::optional<std::size_t> whole =
        fix_entry(tail->data() + at, static_cast<std::size_t>(records.size) - at, map);
    if (!whole) return false;
    at += *whole;
  }
  if (!fix_end_records(*tail, *tail_at, records)) return false;
  span.tail_at = *tail_at;
  span.tail = std::move(*tail);
  return true;
}

std::string part_number(std::uint64_t number, int digits) {
  std::string text = std::to_string(number);
  if (text.size() < static_cast<std::size_t>(digits)) text.insert(0, digits - text.size(), '0');
  return text;
}

Error missing_part(const std::string& part, const std::string& path, const std::string& why) {
  return Error::in_words("  The archive's part " + part + " is missing" + why + ": " + path,
                         DosError::file_not_found, 0, path);
}

void add_part(ArchiveSpan& span, std::string path, std::uint64_t size) {
  span.parts.push_back({std::move(path), span.size, size});
  span.size += size;
}

// A split archive's parts before its last, NAME.Z01 on, as many as its end record counts.
Result<bool> find_split_parts(FileCalls& platform, const std::string& path, std::uint64_t disks,
                              ArchiveSpan& span) {
  std::size_t dot = path.find_last_of(".\\/:");
  std::string stem = dot != std::string::npos && path[dot] == '.' ? path.substr(0, dot) : path;
  ArchiveSpan split;
  for (std::uint64_t disk = 1; disk <= disks; ++disk) {
    std::string part = stem + ".Z" + part_number(disk, 2);
    Result<FileInfo> info = platform.file_info(part);
    if (!info || info->is_directory) return missing_part(part, path, "");
    add_part(split, part, info->size);
  }
  add_part(split, span.parts.back().path, span.parts.back().size);
  span.parts = std::move(split.parts);
  span.size = split.size;
  return true;
}

// A split archive: its parts found, the end records placed in the last of them, and the
// directory's offsets, each counted from its own part's start, made those of the parts read as
// one. The last part alone is what span holds on the way in.
Result<bool> read_split(FileCalls& platform, const std::string& path, EndRecords records,
                        ArchiveSpan& span) {
  Result<bool> found = find_split_parts(platform, path, records.this_disk, span);
  if (!found) return found.error();
  std::uint64_t last_start = span.parts.back().start;
  records.end_at += last_start;
  if (records.zip64_at) *records.zip64_at += last_start;
  ArchiveReader whole(platform, std::make_shared<ArchiveSpan>(span));
  const std::vector<ArchivePart>& parts = span.parts;
  (void)fix_directory(whole, span, records, [&](std::uint64_t disk, std::uint64_t offset) {
    return disk < parts.size() ? std::optional<std::uint64_t>(parts[disk].start + offset)
                               : std::nullopt;
  });
  return true;
}

// The volumes STEM001, STEM002 ... that are there, up to the first that is not.
void add_volumes(FileCalls& platform, const std::string& stem, ArchiveSpan& span) {
  for (int number = 1; number <= kMostVolumes; ++number) {
    std::string part = stem + part_number(number, 3);
    Result<FileInfo> info = platform.file_info(part);
    if (!info || info->is_directory) return;
    add_part(span, part, info->size);
  }
}

}  // namespace

Result<std::shared_ptr<const ArchiveSpan>> find_archive_span(FileCalls& platform,
                                                             const std::string& path) {
  auto span = std::make_shared<ArchiveSpan>();
  bool volumes = ends_with_blind(path, ".001");
  std::string volume_stem = volumes ? path.substr(0, path.size() - 3) : "";
  if (volumes) add_volumes(platform, volume_stem, *span);
  if (span->parts.empty()) {
    Result<FileInfo> info = platform.file_info(path);
    add_part(*span, path, info && !info->is_directory ? info->size : 0);
    volumes = false;
  }
  auto probe = std::make_shared<ArchiveSpan>(*span);
  ArchiveReader reader(platform, probe);
  std::optional<EndRecords> records = find_end_records(reader);
  if (!records) {
    // Only volumes that start as an archive does are taken for a set with one missing.
    if (!volumes || !signature_at(reader, 0, kLocalSignature)) {
      return std::shared_ptr<const ArchiveSpan>(span);
    }
    return missing_part(volume_stem + part_number(span->parts.size() + 1, 3), path,
                        " (the parts there end before the archive does)");
  }
  if (!volumes && records->this_disk > 0 && records->this_disk != kFull16) {
    Result<bool> read = read_split(platform, path, *records, *span);
    if (!read) return read.error();
    return std::shared_ptr<const ArchiveSpan>(span);
  }
  // Bytes before an archive whose offsets do not count them: its directory stands that much
  // later than its end record says, and not where it says.
  std::uint64_t directory_end = records->offset + records->size;
  if (records->this_disk != 0 || records->directory_disk != 0 || records->count == 0 ||
      records->records_start() <= directory_end) {
    return std::shared_ptr<const ArchiveSpan>(span);
  }
  std::uint64_t gap = records->records_start() - directory_end;
  if (signature_at(reader, records->offset, kCentralSignature) ||
      !signature_at(reader, records->offset + gap, kCentralSignature)) {
    return std::shared_ptr<const ArchiveSpan>(span);
  }
  bool fixed = fix_directory(reader, *span, *records, [&](std::uint64_t disk, std::uint64_t at) {
    return disk == 0 ? std::optional<std::uint64_t>(at + gap) : std::nullopt;
  });
  if (fixed) span->front_gap = gap;
  return std::shared_ptr<const ArchiveSpan>(span);
}

}  // namespace kel
