// What a run of an archive starts and mounts, read before anything is unpacked: the start by the
// one start rule (or the member --program asks for), the images it holds, and the road for a
// start other than the run program's own, which runs the same command lines the run program
// would, through the interpreter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "collection/start_rule.h"
#include "command/line_status.h"
#include "controller/suite.h"

namespace kel {

struct RunStart {
  collection::StartSettings settings;
  collection::StartChoice start;
  collection::DiscImages images;
};

// Reads the archive's members and the program's settings (the settings file in the program
// directory, else the archive's own member of that name) and chooses the start and the images.
// asked is --program's member, when given. Refused in words when the archive cannot be read.
Result<RunStart> plan_run_start(Suite& suite, const std::string& directory,
                                const std::string& archive,
                                const std::optional<std::string>& asked = std::nullopt);

// The environment entries that have the emulator mount the images, by their DOS paths in the
// program directory; none when there are none.
std::vector<std::string> image_environment(const std::string& directory,
                                           const collection::DiscImages& images);

// The lines said before a run: what starts, why, and which discs are in which drive.
void say_run_start(Suite& suite, const RunStart& plan);

// The road of a start the run program cannot take: in the program directory the interpreter
// unpacks run_archive (with its folders), runs the start and erases it, one command line each.
// Gives the start's status (a batch file's: the errorlevel it leaves), or kCommandFailed when
// it never ran; lines gets every command line and how it ended.
Result<int> run_start_road(Suite& suite, const std::string& directory,
                           const std::string& run_archive, const std::string& start,
                           const std::vector<std::string>& environment,
                           std::vector<LineStatus>& lines);

}  // namespace kel
