// An archive opened for reading through the machine and closed by its handle, for pkunzip, its
// workers and the save keeper alike; why it cannot be opened is said in the report's words.
#pragma once

#include <zip.h>

#include <memory>
#include <string>

#include "platform/file_calls.h"

namespace kel {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

// Opens an archive for reading through the machine; a refusal says why in the words of the
// report.
Result<ArchiveHandle> open_archive(FileCalls& platform, const std::string& path);

// The library's handle on an archive, opened only when a member first needs it: it holds the
// whole central directory in memory, which members read straight from the file do without.
class LibraryArchive {
 public:
  LibraryArchive(FileCalls& platform, std::string path, ArchiveHandle opened = {})
      : platform_(platform), path_(std::move(path)), handle_(std::move(opened)) {}

  // The handle, opened on the first call; null when the archive cannot be opened again.
  zip_t* get();

 private:
  FileCalls& platform_;
  std::string path_;
  ArchiveHandle handle_;
  bool tried_ = false;
};

}  // namespace kel
