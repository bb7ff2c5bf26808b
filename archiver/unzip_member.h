#pragma once

#include <zip.h>

#include <string>

#include "archiver/unzip_plan.h"
#include "platform/platform.h"

namespace kel {

struct MemberOutcome {
  bool written = false;
  std::string created;  // the name as it now stands on the machine, below the target
  std::string problem;  // why nothing was written
  bool stop = false;    // the disk is full: no later member can do better
};

// Writes one member to a temporary file beside its place, checks its size and CRC, gives it the
// member's time and run bits and renames it onto its name only when it is whole. On any failure
// the temporary goes and an existing file stays as it was. Uses only the archive handle given, so
// members on different handles can be extracted side by side.
MemberOutcome extract_member(Platform& platform, zip_t* archive, const MemberPlan& plan,
                             const std::string& target);

}  // namespace kel
