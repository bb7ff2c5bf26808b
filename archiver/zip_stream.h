// A new archive written straight out as its members are packed: each member's local header and
// packed bytes as the deflate jobs hand them over, then the central directory from the pack
// list's records. Nothing per member is held but the record, so memory stays the same whatever
// the number of members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/deflate_jobs.h"
#include "archiver/pack_list.h"
#include "archiver/progress.h"
#include "platform/platform.h"
#include "platform/temporary_files.h"

namespace kel {

// Writes into a locked temporary beside the archive, which takes the archive's name only once
// it is whole; dropped unfinished, the temporary goes and nothing else has changed.
class ZipStream {
 public:
  explicit ZipStream(Platform& platform)
      : platform_(platform), temporary_(platform, kPkzipTemporary) {}
  ZipStream(const ZipStream&) = delete;
  ZipStream& operator=(const ZipStream&) = delete;

  [[nodiscard]] Status begin(const std::string& archive_path);
  // Writes the file's member as the jobs packed it, and fills in its record.
  [[nodiscard]] Status add(PackList& list, std::size_t input, DeflateJobs& jobs,
                           Progress& progress);
  // Writes a folder's member, ahead of every file's (unzip gives a folder its time only where
  // its entry comes before its files), and fills in its place.
  [[nodiscard]] Status add_folder(FolderEntry& folder);
  // The central directory and the end records, then the archive renamed into place.
  [[nodiscard]] Status finish(const PackList& list, const std::vector<FolderEntry>& folders);

 private:
  [[nodiscard]] Status put(const void* bytes, std::size_t size);
  [[nodiscard]] Status flush();
  // Writes bytes over ones written before, at offset.
  [[nodiscard]] Status patch(std::uint64_t offset, const std::vector<unsigned char>& bytes);

  Platform& platform_;
  OwnedTemporary temporary_;
  std::string archive_path_;
  std::vector<unsigned char> pending_;  // bytes gathered to be written at written_
  std::uint64_t written_ = 0;           // bytes handed to the temporary so far
};

}  // namespace kel
