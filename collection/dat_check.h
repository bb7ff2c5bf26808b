// A checked collection against reference lists (DATs): each archive named after the entry it
// is or comes nearest to, from its members' sizes and CRCs alone, so that kept results serve
// any DAT without an archive opened; and the entries that no archive is.
#pragma once

#include "collection/collection_check.h"
#include "dat/dat_index.h"

namespace kel::collection {

// Sets each archive's dat_match and dat_game, and the check's dat_missing: the entries with
// files that no archive is, nor comes nearest to, in the DATs' order.
void match_dats(CollectionCheck& check, const dat::Index& index);

}  // namespace kel::collection
