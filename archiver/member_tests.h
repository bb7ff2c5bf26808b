// pkunzip -t: every planned member unpacked and checked on the cores, writing nothing, and
// reported in archive order as one thread reports it.
#pragma once

#include <string>

#include "archiver/archive_handle.h"
#include "archiver/member_plans.h"
#include "archiver/report.h"
#include "platform/platform.h"

namespace kel {

// Tests every member of the plans and reports them in archive order: each sound one by name
// (with its note where an unpack would skip it), each one not sound with why, and a last line
// with the sum; quiet leaves out the sound ones. Gives 1 when any member is not sound, else 0:
// a note is no damage.
int test_members(Platform& platform, Report& report, LibraryArchive& archive,
                 const MemberPlans& plans, const std::string& path, bool quiet);

}  // namespace kel
