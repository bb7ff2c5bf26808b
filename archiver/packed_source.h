// A libzip source over data the deflate jobs already packed, so libzip only copies the bytes and
// pkzip's compressing can run on several threads beforehand.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>

#include "archiver/deflate_jobs.h"
#include "archiver/progress.h"

namespace kel {

// What a member's source needs to find its data once the jobs run.
struct PackedMember {
  DeflateJobs* jobs = nullptr;   // set before the archive is written
  Progress* progress = nullptr;  // told of each piece as libzip takes it
  std::size_t input = 0;
  zip_t* archive = nullptr;
  zip_uint64_t index = 0;
  // The method the entry was given when it was added; the source changes it only when the data
  // turns out otherwise, since libzip ignores a change to the method the member had before.
  zip_int32_t method = ZIP_CM_DEFLATE;
  // The entry keeps its method whatever the data turns out: an AES member stays deflated.
  bool method_fixed = false;
  // The file's time, which traditional encryption's check byte is taken from; -1 for none.
  std::int64_t modified = -1;
};

// A libzip source that hands over a member's data already compressed, as the jobs made it:
// libzip copies it into the archive as it is. A small file that deflating would not make smaller
// is handed over stored, and its entry switched to stored as libzip reaches it.
zip_source_t* make_packed_source(PackedMember* member, zip_error_t* error);

}  // namespace kel
