// An archive as its readers see it, whatever files hold it: one file, a file with bytes before
// the archive that its offsets do not count, or a set of parts (a split archive's NAME.Z01 ...
// NAME.ZIP, or volumes NAME.ZIP.001 ...). Every reader of an archive's bytes goes through it, so
// all of them see one archive with right offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_calls.h"
#include "platform/owned_handle.h"

namespace kel {

struct ArchivePart {
  std::string path;         // DOS path
  std::uint64_t start = 0;  // where its bytes stand in the archive read as one
  std::uint64_t size = 0;
};

// Where an archive's bytes lie. Read as one, the parts follow each other; where the directory's
// offsets had to be made right, its bytes from tail_at on are the ones made right, held here
// (the same length as those in the files).
struct ArchiveSpan {
  std::vector<ArchivePart> parts;
  std::uint64_t size = 0;
  std::uint64_t tail_at = 0;
  std::vector<unsigned char> tail;  // empty where the files' own bytes stand
  std::uint64_t front_gap = 0;      // bytes before an archive whose offsets do not count them

  bool split() const { return parts.size() > 1; }
};

// Finds the files of the archive at path and what its directory needs to be read as one. Only a
// missing part is refused here ("The archive's part ... is missing"); anything else the readers
// judge as before, over the file itself.
Result<std::shared_ptr<const ArchiveSpan>> find_archive_span(FileCalls& platform,
                                                             const std::string& path);

// The warning line that the archive's bytes before its start give, or "" where there are none.
std::string front_gap_warning(const ArchiveSpan& span, const std::string& path);

// One reader's handles on the parts (each opened when first read), for one thread at a time.
class ArchiveReader {
 public:
  ArchiveReader(FileCalls& platform, std::shared_ptr<const ArchiveSpan> span)
      : platform_(&platform), span_(std::move(span)), handles_(span_->parts.size()) {}
  // The span found and its first part opened; the machine's refusal to open it as it gave it.
  static Result<ArchiveReader> open(FileCalls& platform, const std::string& path);
  static Result<ArchiveReader> open(FileCalls& platform, std::shared_ptr<const ArchiveSpan> span);

  std::uint64_t size() const { return span_->size; }
  const ArchiveSpan& span() const { return *span_; }
  const std::shared_ptr<const ArchiveSpan>& shared_span() const { return span_; }
  // Up to count bytes from offset, fewer only at the archive's end.
  Result<std::size_t> read_at(std::uint64_t offset, void* into, std::size_t count);

 private:
  struct PartHandle {
    OwnedHandle handle;
    std::uint64_t at = 0;  // where the handle stands in its part
  };
  Result<std::size_t> read_part(std::size_t part, std::uint64_t offset, unsigned char* into,
                                std::size_t count);

  FileCalls* platform_;
  std::shared_ptr<const ArchiveSpan> span_;
  std::vector<PartHandle> handles_;
};

}  // namespace kel
