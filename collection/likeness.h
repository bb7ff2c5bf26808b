// Archives that are the same: duplicates (the same members by name, size and CRC) and archives
// whose every member another one holds as well.
#pragma once

#include <vector>

#include "collection/archive_record.h"

namespace kel::collection {

// Sets duplicate_of (the first of its kind in the order given; only sound archives are duplicates
// of each other, as one that is not sound is the same as nothing) and contained_in on the
// records; archives without members are like nothing.
void find_likeness(std::vector<ArchiveRecord>& records);

}  // namespace kel::collection
