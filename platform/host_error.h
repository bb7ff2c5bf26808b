// How the machine layer turns a host errno into a refusal: the DOS error that fits it, kept
// with the errno and the path or name it concerns.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace kel {

// Maps a host errno onto the machine's refusal.
DosError dos_error_from_errno(int error);
// The refusal for a host errno, carrying the errno and the DOS path or name it concerns. A full
// disk (ENOSPC) is given as when_full where that is a different refusal (a full directory).
Error host_error(int error, std::string_view subject = {}, DosError when_full = DosError::none);

}  // namespace kel
