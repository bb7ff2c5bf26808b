// What a launcher's report may bring back to the host. The report comes through the scratch
// drive, which the program can write as well, so it counts only with this line's mark, and each
// field is held to what the line's request set up before it reaches the machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "emulator/dos_program.h"
#include "emulator/launcher_files.h"

namespace kel::emulator {

// Whether the report is the launcher's answer to this request: it carries the request's mark.
bool report_answers(const LauncherReport& report, const LauncherRequest& request);

// The line a setup refusal names, when it is one of the request's own (a directory, the drive,
// the request file); nothing when the report names anything else.
std::optional<std::string> refused_request_line(const LauncherReport& report,
                                                const LauncherRequest& request);

// The current drive and directories the report names, kept only where they are the machine's:
// a drive the request set up, and directories that are folders within that drive's own host
// folder, spelt as the host folders are.
void take_reported_places(const LauncherReport& report, const LauncherRequest& request,
                          const std::vector<MachineDrive>& drives, DosProgramOutcome& outcome);

}  // namespace kel::emulator
