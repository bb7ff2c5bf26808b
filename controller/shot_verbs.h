// The shot verb, and the request of one shot on the machine, which the collection check's shots
// take as well.
#pragma once

#include <string>

#include "controller/verbs.h"
#include "platform/host_platform.h"
#include "shots/screen_shot.h"
#include "shots/virtual_display.h"

namespace kel {

// The seconds of --after, from 0 to an hour; nothing for any other text.
std::optional<double> shot_seconds(const std::string& text);

// A shot of the archive in the directory (a full DOS path with drive), run with the machine's
// programs, emulator settings and environment; refused in words when no display server is there.
Result<shots::ShotRequest> shot_request(HostPlatform& platform, const std::string& directory,
                                        const std::string& archive, double after_seconds);

}  // namespace kel
