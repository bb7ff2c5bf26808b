// One shot: the archive's program run as kel run runs it, on a private copy of its place so that
// nothing of the user's directory or saves changes, with the emulator's window on a display of
// the shot's own; its screen taken after the given time, or as it stood when the program ended.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "shots/picture.h"

namespace kel::shots {

struct ShotRequest {
  std::string machine_folder;  // the user's machine, whose emulator settings the run takes
  std::string directory;       // the program directory, a full DOS path with drive
  std::string archive;         // a name in it, NAME.X as kel run takes it
  double after_seconds = 5;    // from the emulator's start
  std::string program_folder;  // where kel, its interpreter and the archivers lie
  std::string display_server;  // the host path of Xvfb
  std::vector<std::string> environment;
};

struct Shot {
  Picture picture;
  bool program_ended = false;  // it ended before the time: this is its last screen
  double taken_after = 0;      // seconds from the emulator's start to the shot
};

// The default time before the shot.
inline constexpr double kDefaultShotSeconds = 5;

// Reads the archive and what lies beside it for its run (its changes archive, its settings file)
// from the machine, and writes nothing there. Refused in words, naming what went wrong and with
// what the run said when it ran no program.
Result<Shot> take_shot(Platform& machine, const ShotRequest& request);

}  // namespace kel::shots
