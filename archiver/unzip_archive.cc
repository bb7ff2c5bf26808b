// Opening the archive for pkunzip: the directory read here or by the library, and the checks of
// the local headers and of overlapping bytes the same on either road, in the same order.
#include "archiver/unzip_archive.h"

#include <zip.h>

namespace kel {

namespace {

Error refusal(std::string words, const std::string& path) {
  return Error::in_words(std::move(words), DosError::bad_format, 0, path);
}

Error overlap_refusal(const std::string& overlap, const std::string& path) {
  return refusal("  The archive is refused, as " + overlap + " (a possible bomb): " + path, path);
}

// The road where the library reads the directory, as it stood before this reader.
Result<ArchiveMembers> open_by_library(Platform& platform, const std::string& path,
                                       ArchiveMembers members, ArchiveHandle& library,
                                       ArchiveLayout& layout) {
  Result<ArchiveHandle> opened = open_archive(platform, path);
  if (!opened) return opened.error();
  Result<ArchiveLayout> read = read_archive_layout(platform, path);
  if (!read) return read.error();
  Status apart = members_apart(*read);
  if (apart.failed()) return overlap_refusal(apart.message(), path);
  library = std::move(*opened);
  layout = std::move(*read);
  return members;
}

}  // namespace

MemberEntry central_member(const CentralEntry& entry, std::uint64_t data_start) {
  MemberEntry member;
  member.index = entry.index;
  member.name = entry.name;
  member.size = entry.size;
  member.packed_size = entry.packed_size;
  member.crc = entry.crc;
  member.method = entry.method;
  member.encryption = entry.encrypted() ? ZIP_EM_TRAD_PKWARE : ZIP_EM_NONE;
  member.modified = dos_to_unix_time(entry.dos_time, entry.dos_date);
  member.system = entry.system;
  member.attributes = entry.external_attributes;
  member.flags = entry.flags;
  member.data_offset = data_start;
  return member;
}

std::uint64_t ArchiveMembers::count() const {
  if (directory_) return directory_->count();
  zip_int64_t count = library_ ? zip_get_num_entries(library_.get(), 0) : 0;
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

bool ArchiveMembers::each(const std::function<void(const MemberEntry&)>& visit) {
  if (directory_) {
    return directory_->each([&](const CentralEntry& entry) {
      visit(central_member(entry, data_starts_[entry.index]));
      return true;
    });
  }
  std::uint64_t count = this->count();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::optional<MemberEntry> entry = library_entry(library_.get(), i, layout_);
    if (entry) visit(*entry);
  }
  return true;
}

void ArchiveMembers::close() {
  directory_.reset();
  std::vector<std::uint64_t>().swap(data_starts_);
  layout_ = {};
}

std::string ArchiveMembers::warning(const std::string& path) const {
  return span_ ? front_gap_warning(*span_, path) : "";
}

Result<ArchiveMembers> open_members(Platform& platform, const std::string& path) {
  ArchiveMembers members;
  // A part of the archive missing is named before anything else is read.
  Result<std::shared_ptr<const ArchiveSpan>> span = find_archive_span(platform, path);
  if (!span) return refusal(span.error().message(), path);
  members.span_ = *span;
  Result<ArchiveReader> reader = ArchiveReader::open(platform, *span);
  if (reader) members.directory_ = CentralDirectory::open(std::move(*reader));
  if (!members.directory_) {
    ArchiveHandle library;
    ArchiveLayout layout;
    Result<ArchiveMembers> opened =
        open_by_library(platform, path, std::move(members), library, layout);
    if (!opened) return opened;
    opened->library_ = std::move(library);
    opened->layout_ = std::move(layout);
    return opened;
  }
  // The library would open this archive; what the layout checks comes next, member by member.
  CentralDirectory& directory = *members.directory_;
  std::vector<MemberSpan> spans;
  spans.reserve(directory.count());
  members.data_starts_.reserve(directory.count());
  std::string problem;
  bool read = directory.each([&](const CentralEntry& entry) {
    std::optional<std::uint64_t> start = directory.data_start(entry);
    if (!start) {
      problem = "  The archive is damaged (the local header of " + entry.name +
                " cannot be found): " + path;
      return false;
    }
    std::uint64_t end = *start + entry.packed_size;
    if (end < *start || end > directory.file_size()) {
      problem =
          "  The archive is damaged (the bytes of " + entry.name + " run past its end): " + path;
      return false;
    }
    spans.push_back({entry.header_offset, end, entry.index});
    members.data_starts_.push_back(*start);
    return true;
  });
  if (!read) problem = "  The archive is damaged (its central directory cannot be read): " + path;
  if (!problem.empty()) return refusal(std::move(problem), path);

  std::optional<Overlap> overlap =
      find_overlap(std::move(spans), directory.offset(), directory.end());
  if (overlap) {
    std::string later;
    std::string earlier;
    (void)directory.each([&](const CentralEntry& entry) {
      if (entry.index == overlap->later) later = entry.name;
      if (entry.index == overlap->earlier) earlier = entry.name;
      return entry.index < std::max(overlap->later, overlap->earlier);
    });
    return overlap_refusal(overlap_words(*overlap, later, earlier), path);
  }
  return members;
}

}  // namespace kel
