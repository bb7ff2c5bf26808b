// Reading an archive's bytes across its parts, with its directory made right where it had to be.
#include "archiver/archive_file.h"

#include <algorithm>
#include <cstring>

namespace kel {

Result<ArchiveReader> ArchiveReader::open(FileCalls& platform, const std::string& path) {
  Result<std::shared_ptr<const ArchiveSpan>> span = find_archive_span(platform, path);
  if (!span) return span.error();
  return open(platform, std::move(*span));
}

Result<ArchiveReader> ArchiveReader::open(FileCalls& platform,
                                          std::shared_ptr<const ArchiveSpan> span) {
  ArchiveReader reader(platform, std::move(span));
  Result<Handle> opened = platform.open_file(reader.span_->parts.front().path, Access::read);
  if (!opened) return opened.error();
  reader.handles_.front().handle = OwnedHandle(platform, *opened);
  return reader;
}

Result<std::size_t> ArchiveReader::read_at(std::uint64_t offset, void* into, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(into);
  std::size_t got = 0;
  const ArchiveSpan& span = *span_;
  while (got < count && offset < span.size) {
    std::size_t want = count - got;
    if (!span.tail.empty() && offset >= span.tail_at) {
      std::size_t from = static_cast<std::size_t>(offset - span.tail_at);
      std::size_t take = std::min(want, span.tail.size() - from);
      std::memcpy(bytes + got, span.tail.data() + from, take);
      got += take;
      offset += take;
      continue;
    }
    if (!span.tail.empty()) want = std::min<std::uint64_t>(want, span.tail_at - offset);
    // The part that holds offset: the last one that starts at or before it.
    auto after =
        std::upper_bound(span.parts.begin(), span.parts.end(), offset,
                         [](std::uint64_t at, const ArchivePart& part) { return at < part.start; });
    std::size_t part = static_cast<std::size_t>(after - span.parts.begin()) - 1;
    const ArchivePart& in = span.parts[part];
    want = std::min<std::uint64_t>(want, in.start + in.size - offset);
    Result<std::size_t> read = read_part(part, offset - in.start, bytes + got, want);
    if (!read) return read.error();
    got += *read;
    offset += *read;
    if (*read < want) break;  // the part is shorter than when it was found
  }
  return got;
}

Result<std::size_t> ArchiveReader::read_part(std::size_t part, std::uint64_t offset,
                                             unsigned char* into, std::size_t count) {
  PartHandle& held = handles_[part];
  if (!held.handle) {
    Result<Handle> opened = platform_->open_file(span_->parts[part].path, Access::read);
    if (!opened) return opened.error();
    held.handle = OwnedHandle(*platform_, *opened);
    held.at = 0;
  }
  if (held.at != offset) {
    Result<std::uint64_t> at =
        platform_->seek(held.handle.get(), static_cast<std::int64_t>(offset), Whence::begin);
    if (!at) return at.error();
    held.at = *at;
  }
  std::size_t got = 0;
  while (got < count) {
    Result<std::size_t> read = platform_->read(held.handle.get(), into + got, count - got);
    if (!read) {
      held.at = ~std::uint64_t{0};  // unknown: sought again next time
      return read.error();
    }
    if (*read == 0) break;
    got += *read;
  }
  held.at += got;
  return got;
}

std::string front_gap_warning(const ArchiveSpan& span, const std::string& path) {
  if (span.front_gap == 0) return "";
  return "  Warning: " + std::to_string(span.front_gap) + " extra bytes stand before the archive " +
         "in " + path + "; it is read as if they were not there";
}

}  // namespace kel
