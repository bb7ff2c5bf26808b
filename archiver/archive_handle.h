// An archive opened for reading through the machine and closed by its handle, for pkunzip, its
// workers and the save keeper alike; why it cannot be opened is said in the report's words.
#pragma once

#include <zip.h>

#include <memory>
#include <string>

#include "platform/platform.h"

namespace kel {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

// Opens an archive for reading through the machine; on failure, problem says why in the words
// of the report.
ArchiveHandle open_archive(Platform& platform, const std::string& path, std::string& problem);

}  // namespace kel
