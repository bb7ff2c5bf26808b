// The streamed archive's records laid out byte by byte: local headers, central entries and the
// end records, with the 64-bit forms where a size, an offset or the count needs them.
#include "archiver/zip_stream.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "archiver/platform_source.h"

namespace kel {

namespace {

constexpr std::size_t kGather = 1024 * 1024;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kMadeBy = (3 << 8) | 63;  // a Unix host, version 6.3
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// A file this large gets 64-bit sizes in its local header, which is written before its packed
// size is known; what deflating adds to incompressible data stays within the margin.
constexpr std::uint64_t kLocal64 = 0xF0000000;

class Bytes {
 public:
  void u16(std::uint32_t value) {
    for (int i = 0; i < 2; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
  void u32(std::uint64_t value) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
  void u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
  void text(std::string_view text) { data.insert(data.end(), text.begin(), text.end()); }
  std::vector<unsigned char> data;
};

// The DOS time and date of the host's local clock; a year before 1980, which DOS cannot hold,
// is taken as 1980.
void dos_time(std::int64_t modified, std::uint16_t& time, std::uint16_t& date) {
  auto seconds = static_cast<std::time_t>(modified);
  std::tm local{};
  localtime_r(&seconds, &local);
  local.tm_year = std::max(local.tm_year, 80);
  time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec >> 1));
  date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                    local.tm_mday);
}

// Names of other bytes than ASCII that read as UTF-8 are marked as UTF-8; others stand as they
// are, for the reader to take in its own code page.
std::uint16_t name_flags(std::string_view name) {
  bool wide = false;
  for (std::size_t i = 0; i < name.size();) {
    auto byte = static_cast<unsigned char>(name[i]);
    std::size_t follow = byte < 0x80             ? 0
                         : (byte & 0xE0) == 0xC0 ? 1
                         : (byte & 0xF0) == 0xE0 ? 2
                         : (byte & 0xF8) == 0xF0 ? 3
                                                 : 4;
    if (follow == 4 || i + follow >= name.size()) return 0;
    for (std::size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return 0;
    }
    wide = wide || follow > 0;
    i += follow + 1;
  }
  return wide ? 0x0800 : 0;
}

// A folder needs what deflate needs, as the library counts it.
std::uint16_t version_needed(std::uint16_t method, bool wide, bool folder) {
  if (wide) return 45;
  return method == kDeflated || folder ? 20 : 10;
}

// The local header; a file with 64-bit sizes carries them in its extra field.
Bytes local_header(const PackedFile& file, std::string_view name, bool folder = false) {
  bool wide = file.size >= kLocal64;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  dos_time(file.modified, time, date);
  Bytes out;
  out.u32(0x04034b50);
  out.u16(version_needed(file.method, wide, folder));
  out.u16(name_flags(name));  // the header is written over once the sizes are known
  out.u16(file.method);
  out.u16(time);
  out.u16(date);
  out.u32(file.crc);
  out.u32(wide ? kMax32 : file.packed_size);
  out.u32(wide ? kMax32 : file.size);
  out.u16(static_cast<std::uint32_t>(name.size()));
  out.u16(wide ? 20 : 0);
  out.text(name);
  if (wide) {
    out.u16(0x0001);
    out.u16(16);
    out.u64(file.size);
    out.u64(file.packed_size);
  }
  return out;
}

// A folder's member as a file record: stored, empty, with the folder's time and mode.
PackedFile folder_record(const FolderEntry& folder) {
  PackedFile record;
  record.modified = folder.modified;
  record.mode = folder.mode ? folder.mode : 0755;
  record.place = folder.place;
  record.method = kStored;
  return record;
}

// The central entry; only the fields that overflow go into the 64-bit extra field.
Bytes central_entry(const PackedFile& file, std::string_view name, bool folder = false) {
  bool big_size = file.size >= kMax32;
  bool big_packed = file.packed_size >= kMax32;
  bool big_place = file.place >= kMax32;
  std::uint16_t extra = (big_size + big_packed + big_place) * 8;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  dos_time(file.modified, time, date);
  std::uint32_t mode = file.mode ? file.mode & 07777 : 0644;
  Bytes out;
  out.u32(0x02014b50);
  out.u16(kMadeBy);
  out.u16(version_needed(file.method, extra != 0 || file.size >= kLocal64, folder));
  out.u16(name_flags(name));
  out.u16(file.method);
  out.u16(time);
  out.u16(date);
  out.u32(file.crc);
  out.u32(big_packed ? kMax32 : file.packed_size);
  out.u32(big_size ? kMax32 : file.size);
  out.u16(static_cast<std::uint32_t>(name.size()));
  out.u16(extra ? extra + 4 : 0);
  out.u16(0);  // comment
  out.u16(0);  // disk
  out.u16(0);  // internal attributes
  // A folder carries DOS's directory attribute beside the host's mode, as the library writes it.
  out.u32(folder ? (static_cast<std::uint32_t>(S_IFDIR) | mode) << 16 | 0x10
                 : (static_cast<std::uint32_t>(S_IFREG) | mode) << 16);
  out.u32(big_place ? kMax32 : file.place);
  out.text(name);
  if (extra) {
    out.u16(0x0001);
    out.u16(extra);
    if (big_size) out.u64(file.size);
    if (big_packed) out.u64(file.packed_size);
    if (big_place) out.u64(file.place);
  }
  return out;
}

}  // namespace

Status ZipStream::begin(const std::string& archive_path) {
  archive_path_ = archive_path;
  pending_.reserve(kGather);
  return temporary_.create(dos_directory_prefix(archive_path));
}

Status ZipStream::put(const void* bytes, std::size_t size) {
  if (pending_.size() + size > kGather) {
    Status flushed = flush();
    if (flushed.failed()) return flushed;
  }
  const auto* from = static_cast<const unsigned char*>(bytes);
  pending_.insert(pending_.end(), from, from + size);
  return Error::none();
}

Status ZipStream::flush() {
  if (pending_.empty()) return Error::none();
  Result<std::size_t> put = platform_.write(temporary_.handle(), pending_.data(), pending_.size());
  if (!put) return put.error();
  if (*put < pending_.size()) return DosError::disk_full;
  written_ += pending_.size();
  pending_.clear();
  return Error::none();
}

Status ZipStream::patch(std::uint64_t offset, const std::vector<unsigned char>& bytes) {
  // Still among the gathered bytes, as a member's header mostly is: written over there.
  if (offset >= written_) {
    std::memcpy(pending_.data() + (offset - written_), bytes.data(), bytes.size());
    return Error::none();
  }
  Status flushed = flush();
  if (flushed.failed()) return flushed;
  Handle out = temporary_.handle();
  Result<std::uint64_t> at = platform_.seek(out, static_cast<std::int64_t>(offset), Whence::begin);
  if (!at) return at.error();
  Result<std::size_t> put = platform_.write(out, bytes.data(), bytes.size());
  if (!put) return put.error();
  if (*put < bytes.size()) return DosError::disk_full;
  Result<std::uint64_t> back =
      platform_.seek(out, static_cast<std::int64_t>(written_), Whence::begin);
  if (!back) return back.error();
  return Error::none();
}

Status ZipStream::add(PackList& list, std::size_t input, DeflateJobs& jobs, Progress& progress) {
  PackedFile& file = list.file(input);
  std::string_view name = list.member_name(input);
  std::size_t index = jobs.first_job(input);
  const DeflateJob& first = jobs.wait(index);
  if (first.problem.failed()) return first.problem;
  file.place = written_ + pending_.size();
  if (first.whole) {
    file.method = first.stored ? kStored : kDeflated;
    file.crc = first.crc;
    file.packed_size = first.data.size();
    Bytes header = local_header(file, name);
    Status status = put(header.data.data(), header.data.size());
    if (!status.failed()) status = put(first.data.data(), first.data.size());
    if (status.failed()) return status;
    progress.advance(1, first.length);
    jobs.release(index);
    return Error::none();
  }
  // A larger file is always deflated; its header is written over once its pieces are.
  file.method = kDeflated;
  file.crc = 0;
  file.packed_size = 0;
  Bytes header = local_header(file, name);
  Status status = put(header.data.data(), header.data.size());
  if (status.failed()) return status;
  for (;; ++index) {
    const DeflateJob& job = jobs.wait(index);
    if (job.problem.failed()) return job.problem;
    status = put(job.data.data(), job.data.size());
    if (status.failed()) return status;
    file.packed_size += job.data.size();
    file.crc = static_cast<std::uint32_t>(
        crc32_combine(file.crc, job.crc, static_cast<z_off_t>(job.length)));
    progress.advance(job.last ? 1 : 0, job.length);
    bool last = job.last;
    jobs.release(index);
    if (last) break;
  }
  return patch(file.place, local_header(file, name).data);
}

Status ZipStream::add_folder(FolderEntry& folder) {
  folder.place = written_ + pending_.size();
  Bytes header = local_header(folder_record(folder), folder.member, true);
  return put(header.data.data(), header.data.size());
}

Status ZipStream::finish(const PackList& list, const std::vector<FolderEntry>& folders) {
  std::uint64_t directory = written_ + pending_.size();
  for (const FolderEntry& folder : folders) {
    Bytes entry = central_entry(folder_record(folder), folder.member, true);
    Status status = put(entry.data.data(), entry.data.size());
    if (status.failed()) return status;
  }
  for (std::size_t i = 0; i < list.count(); ++i) {
    Bytes entry = central_entry(list.file(i), list.member_name(i));
    Status status = put(entry.data.data(), entry.data.size());
    if (status.failed()) return status;
  }
  std::uint64_t end = written_ + pending_.size();
  std::uint64_t size = end - directory;
  std::uint64_t count = list.count() + folders.size();
  Bytes out;
  if (count >= 0xFFFF || size >= kMax32 || directory >= kMax32) {
    out.u32(0x06064b50);
    out.u64(44);
    out.u16(45);
    out.u16(45);
    out.u32(0);
    out.u32(0);
    out.u64(count);
    out.u64(count);
    out.u64(size);
    out.u64(directory);
    out.u32(0x07064b50);
    out.u32(0);
    out.u64(end);
    out.u32(1);
  }
  out.u32(0x06054b50);
  out.u16(0);
  out.u16(0);
  out.u16(std::min<std::uint64_t>(count, 0xFFFF));
  out.u16(std::min<std::uint64_t>(count, 0xFFFF));
  out.u32(std::min<std::uint64_t>(size, kMax32));
  out.u32(std::min<std::uint64_t>(directory, kMax32));
  out.u16(0);  // comment
  Status status = put(out.data.data(), out.data.size());
  if (!status.failed()) status = flush();
  if (!status.failed()) status = temporary_.close();
  if (!status.failed()) status = temporary_.rename_onto(archive_path_);
  if (status.failed()) temporary_.discard();
  return status;
}

}  // namespace kel
