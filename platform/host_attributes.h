// DOS's archive, hidden and system attributes of host files, which the host has no bits for: kept
// in an extended attribute of the file's own, so they go where the file goes when it is renamed.
#pragma once

#include <string>

#include "platform/file_calls.h"

namespace kel {

// The extended attribute that holds them, in the namespace any owner of a file may write.
inline constexpr char kDosAttributesName[] = "user.kel.dos";

// The attributes of the host file (a symbolic link is not followed), named dos in refusals.
Result<DosAttributes> host_dos_attributes(const std::string& host, const std::string& dos);

// Changes them on the host file, which must be the user's own: a link, a file of another user's
// and, where the change leaves anything to keep, a disk without extended attributes are refused.
Status set_host_dos_attributes(const std::string& host, const std::string& dos,
                               const DosAttributeChange& change);

}  // namespace kel
