// The extractor's care of the disks it writes to: whether they can hold every member's temporary
// at once, as several threads may make them ahead of the report (when they cannot, it works on
// one thread, so a nearly full disk takes exactly the files that one thread would write), and
// the removal of temporaries that an earlier, killed run left where it now writes.
#pragma once

#include <string>
#include <vector>

#include "archiver/unzip_plan.h"
#include "platform/platform.h"

namespace kel {

// The threads to use: the given number when the members to be written fit on the target's disk
// all together, else one.
unsigned threads_for_free_space(Platform& platform, const std::vector<MemberPlan>& plans,
                                const std::string& target, unsigned threads);

// Deletes the stale temporaries of the extractor in the directories the members go into.
void remove_stale_unzip_temporaries(Platform& platform, const std::vector<MemberPlan>& plans,
                                    const std::string& target);

}  // namespace kel
