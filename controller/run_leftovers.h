// What an earlier run of the same archive left where kel run unpacks: the files that are their
// members byte for byte (a killed run's program file, members no one tidied), which are the
// archive's and not the user's, so the run's unpack need not ask about them.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "saves/file_notes.h"

namespace kel {

// Erases every file that stands where an unpack with the archive's folders puts a member and
// holds that member's bytes, read through the ZIP library, looking only at the files noted in
// the directory with the member's size; gives the keys of the files that went. A file that
// differs or cannot be compared (an encrypted member, a method the library does not read, a
// damaged one), is read-only or is one of the machine's own stays, for the unpack to ask about;
// so do the members whose keys (upper-cased paths below the directory) are passed over.
std::vector<std::string> clear_members_left(Platform& platform, const std::string& directory,
                                            const std::string& archive_path,
                                            const saves::FileNotes& noted,
                                            const std::set<std::string>& passed_over);

}  // namespace kel
