// How the machine layer turns a host errno into a refusal: the DOS error that fits it, kept
// with the errno and the path or name it concerns.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace kel {

// Maps a host errno onto the machine's refusal.
DosError dos_error_from_errno(int error);
// The refusal for a host errno, carrying the errno and the DOS path or name it concerns. A full
// disk (ENOSPC) is given as when_full where that is a different refusal (a full directory).
Error host_error(int error, std::string_view subject = {}, DosError when_full = DosError::none);
// A refusal of the host said in the machine layer's own words: what was being done, the host path
// and the host's reason ("cannot write /m/state.tmp.7: No space left on device"), a device error
// carrying the errno and the path.
Error host_refusal(std::string_view doing, const std::string& path, int error);

}  // namespace kel
