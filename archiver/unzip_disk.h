// The extractor's care of the disks it writes to: whether they can hold the members picked at all
// (when they cannot, nothing is unpacked unless the limits are lifted), whether they can hold every
// member's temporary at once, as several threads may make them ahead of the report (when they
// cannot, it works on one thread, so a nearly full disk takes exactly the files that one thread
// would write), and the removal of temporaries that an earlier, killed run left where it now
// writes.
#pragma once

#include <string>
#include <vector>

#include "archiver/disk_room.h"
#include "archiver/unzip_plan.h"
#include "platform/platform.h"

namespace kel {

// Refused, naming the sizes in words, when the members to be written (as their planner summed
// them) cannot all fit on the target's disk; none when they fit or the disk does not say how much
// room it has. A member that replaces a file counts only what it adds to it, but while it is
// written its temporary stands beside the old file.
Status room_for_members(Platform& platform, const DiskRoom& room, const std::string& target);

// The threads to use: the given number when the members to be written fit on the target's disk
// all together, else one.
unsigned threads_for_free_space(Platform& platform, const MemberPlans& plans,
                                const std::string& target, unsigned threads);

// Deletes the stale temporaries of the extractor in the directories the members go into.
void remove_stale_unzip_temporaries(Platform& platform, const MemberPlans& plans,
                                    const std::string& target);

}  // namespace kel
