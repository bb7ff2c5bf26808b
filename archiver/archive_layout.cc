// Reads the end record, the central directory and every local header of an archive, with the
// zip64 records where the small fields overflow, into the byte ranges its members occupy.
#include "archiver/archive_layout.h"

#include <algorithm>

#include "archiver/archive_bytes.h"

namespace kel {

namespace {

// The zip64 values of an extra field, in the order the small fields that overflowed stand.
void apply_zip64(const unsigned char* extra, std::size_t length, MemberLayout& member,
                 bool size_full, bool packed_full, bool offset_full) {
  std::size_t at = 0;
  while (at + 4 <= length) {
    std::size_t id = little_endian(extra + at, 2);
    std::size_t size = little_endian(extra + at + 2, 2);
    const unsigned char* data = extra + at + 4;
    if (at + 4 + size > length) return;
    if (id == 0x0001) {
      std::size_t used = 0;
      auto take = [&](bool full, std::uint64_t& field) {
        if (!full || used + 8 > size) return;
        field = little_endian(data + used, 8);
        used += 8;
      };
      take(size_full, member.size);
      take(packed_full, member.packed_size);
      take(offset_full, member.header_offset);
      return;
    }
    at += 4 + size;
  }
}

// Where the central directory stands, as the end records give it.
struct DirectoryPlace {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // where the records after it begin
};

// The archive's records read one after the other, each refusal in the extractor's words.
class LayoutReader {
 public:
  LayoutReader(ArchiveBytes& file, const std::string& path, std::uint64_t file_size)
      : file_(file), path_(path), file_size_(file_size) {}

  Error refused(std::string words) const {
    return Error::in_words(std::move(words), DosError::bad_format, 0, path_);
  }
  Error unreadable() const {
    return refused("  The archive is damaged (its central directory cannot be read): " + path_);
  }

  // The end record in the file's tail, and the zip64 one where a locator stands before it.
  Result<DirectoryPlace> directory_place() {
    std::size_t tail_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(file_size_, kEndRecord + kMaxComment));
    std::optional<std::vector<unsigned char>> tail = file_.read(file_size_ - tail_size, tail_size);
    if (!tail) return unreadable();
    std::size_t end_at = std::string::npos;
    for (std::size_t at = tail_size - kEndRecord + 1; at-- > 0;) {
      const unsigned char* p = tail->data() + at;
      if (p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6) {
        end_at = at;
        break;
      }
    }
    if (end_at == std::string::npos) {
      return refused("  This is truncated or not a ZIP archive: " + path_);
    }
    const unsigned char* end = tail->data() + end_at;
    std::uint64_t end_offset = file_size_ - tail_size + end_at;
    DirectoryPlace place;
    place.count = little_endian(end + 10, 2);
    place.size = little_endian(end + 12, 4);
    place.offset = little_endian(end + 16, 4);
    place.end = end_offset;
    if (end_offset >= 20) {
      std::optional<std::vector<unsigned char>> locator = file_.read(end_offset - 20, 20);
      if (locator && little_endian(locator->data(), 4) == 0x07064b50) {
        std::uint64_t record_at = little_endian(locator->data() + 8, 8);
        std::optional<std::vector<unsigned char>> record = file_.read(record_at, 56);
        if (!record || little_endian(record->data(), 4) != 0x06064b50) return unreadable();
        place.count = little_endian(record->data() + 32, 8);
        place.size = little_endian(record->data() + 40, 8);
        place.offset = little_endian(record->data() + 48, 8);
        place.end = record_at;
      }
    }
    return place;
  }

  // The central entry at `at` of the directory into the member; gives the entry's length.
  Result<std::size_t> central_entry(const std::vector<unsigned char>& directory, std::size_t at,
                                    MemberLayout& member) const {
    if (at + kCentralHeader > directory.size()) return unreadable();
    const unsigned char* p = directory.data() + at;
    if (little_endian(p, 4) != 0x02014b50) return unreadable();
    member.flags = static_cast<std::uint16_t>(little_endian(p + 8, 2));
    member.method = static_cast<std::uint16_t>(little_endian(p + 10, 2));
    member.packed_size = little_endian(p + 20, 4);
    member.size = little_endian(p + 24, 4);
    std::size_t name_length = little_endian(p + 28, 2);
    std::size_t extra_length = little_endian(p + 30, 2);
    std::size_t comment_length = little_endian(p + 32, 2);
    member.header_offset = little_endian(p + 42, 4);
    std::size_t whole = kCentralHeader + name_length + extra_length + comment_length;
    if (at + whole > directory.size()) return unreadable();
    member.name.assign(reinterpret_cast<const char*>(p + kCentralHeader), name_length);
    apply_zip64(p + kCentralHeader + name_length, extra_length, member, member.size == 0xffffffff,
                member.packed_size == 0xffffffff, member.header_offset == 0xffffffff);
    return whole;
  }

  // The member's local header, which says where its bytes begin, and so where they end.
  Status local_header(MemberLayout& member) {
    std::optional<std::vector<unsigned char>> local =
        file_.read(member.header_offset, kLocalHeader, ArchiveBytes::kHeaders);
    if (!local || little_endian(local->data(), 4) != 0x04034b50) {
      return refused("  The archive is damaged (the local header of " + member.name +
                     " cannot be found): " + path_);
    }
    std::uint64_t data_start = member.header_offset + kLocalHeader +
                               little_endian(local->data() + 26, 2) +
                               little_endian(local->data() + 28, 2);
    member.data_end = data_start + member.packed_size;
    if (member.data_end < data_start || member.data_end > file_size_) {
      return refused("  The archive is damaged (the bytes of " + member.name +
                     " run past its end): " + path_);
    }
    return Error::none();
  }

 private:
  ArchiveBytes& file_;
  const std::string& path_;
  std::uint64_t file_size_;
};

}  // namespace

Result<ArchiveLayout> read_archive_layout(Platform& platform, const std::string& path) {
  Result<ArchiveReader> opened = ArchiveReader::open(platform, path);
  if (!opened) {
    if (opened.error().has_words()) return opened.error();
    return Error::in_words(
        "  The archive cannot be read (" + std::string(describe(opened.error())) + "): " + path,
        DosError::bad_format, 0, path);
  }
  ArchiveBytes file(std::move(*opened));
  std::optional<std::uint64_t> file_size = file.size();
  LayoutReader reader(file, path, file_size.value_or(0));
  if (!file_size || *file_size < kEndRecord) return reader.unreadable();
  Result<DirectoryPlace> place = reader.directory_place();
  if (!place) return place.error();
  if (place->offset > place->end || place->size > place->end - place->offset) {
    return reader.unreadable();
  }
  // Each entry takes 46 bytes at least, so the count cannot make the reader allocate past the
  // directory's own size.
  if (place->count > place->size / kCentralHeader) return reader.unreadable();
  std::optional<std::vector<unsigned char>> directory =
      file.read(place->offset, static_cast<std::size_t>(place->size));
  if (!directory) return reader.unreadable();

  ArchiveLayout layout;
  layout.directory_offset = place->offset;
  layout.directory_end = place->offset + place->size;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < place->count; ++i) {
    MemberLayout member;
    Result<std::size_t> whole = reader.central_entry(*directory, at, member);
    if (!whole) return whole.error();
    at += *whole;
    Status local = reader.local_header(member);
    if (local.failed()) return local;
    layout.members.push_back(std::move(member));
  }
  return layout;
}

std::optional<Overlap> find_overlap(std::vector<MemberSpan> spans, std::uint64_t directory_offset,
                                    std::uint64_t directory_end) {
  std::sort(spans.begin(), spans.end(), [](const MemberSpan& a, const MemberSpan& b) {
    return a.header_offset < b.header_offset;
  });
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const MemberSpan& member = spans[i];
    if (i + 1 < spans.size() && spans[i + 1].header_offset < member.data_end) {
      return Overlap{spans[i + 1].index, member.index, false};
    }
    if (member.header_offset < directory_end && directory_offset < member.data_end) {
      return Overlap{member.index, member.index, true};
    }
  }
  return std::nullopt;
}

std::string overlap_words(const Overlap& overlap, const std::string& later,
                          const std::string& earlier) {
  if (overlap.directory) return "the bytes of " + later + " overlap the central directory";
  return "the bytes of " + later + " overlap those of " + earlier;
}

Status members_apart(const ArchiveLayout& layout) {
  std::vector<MemberSpan> spans;
  spans.reserve(layout.members.size());
  for (std::size_t i = 0; i < layout.members.size(); ++i) {
    spans.push_back({layout.members[i].header_offset, layout.members[i].data_end, i});
  }
  std::optional<Overlap> overlap =
      find_overlap(std::move(spans), layout.directory_offset, layout.directory_end);
  if (!overlap) return Error::none();
  return Error::in_words(overlap_words(*overlap, layout.members[overlap->later].name,
                                       layout.members[overlap->earlier].name),
                         DosError::bad_format);
}

}  // namespace kel
