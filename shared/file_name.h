// File names completed into full DOS paths as the programs open them, with the checks and the
// failures a malformed name or a missing drive gives.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kel {

// The longest full path, drive and colon included, under which a file may be opened.
inline constexpr std::size_t kMaxFullPath = 129;

// The full path ("C:\KEL\KELZIP.DAT") that a file name stands for at this moment: the current
// drive and that drive's current directory complete it, letters go upper case, "." and ".." are
// resolved. An empty name raises "Bad file name or number" (52), a malformed one "Bad file name"
// (64), a drive the machine does not have "Device unavailable" (68).
std::string full_file_path(Platform& platform, std::string_view name);

}  // namespace kel
