// What a program's own settings file (NAME.CONF beside NAME.EXE) may do. That file may have come
// out of an archive, so it is not trusted with the host: settings that name host files, devices
// or the network are left out, and of its [autoexec] lines those that would mount, image-mount
// or boot are let through only where what they mount lies inside a drive of the machine, spelt
// as its host folder for the emulator. Everything left out is named in a note.
#pragma once

#include <string>
#include <vector>

#include "emulator/dos_program.h"
#include "emulator/emulator_settings.h"

namespace kel::emulator {

struct ConfinedSettings {
  Settings settings;                  // the values that may stand, without [autoexec]
  std::vector<std::string> mounts;    // mount lines, to run before the emulator's mounts shut
  std::vector<std::string> autoexec;  // the other autoexec lines, to run after
  std::vector<std::string> notes;     // what was left out, and why
};

// Confines a program's settings. taken holds the drive letters that are spoken for (the
// machine's, the bridge's scratch drive and the emulator's own Z:), which no mount may take.
ConfinedSettings confine_program_settings(const Settings& program,
                                          const std::vector<MachineDrive>& drives,
                                          const std::string& taken);

// A mount or image-mount line spelt for the emulator with the host paths of what it mounts, or
// the reason it may not run.
struct MountLine {
  std::string line;
  std::string refusal;
};

// One mount or image-mount line naming what it mounts by DOS paths, confined as a program's own
// lines are.
MountLine confine_mount_line(const std::string& line, const std::vector<MachineDrive>& drives,
                             const std::string& taken);

// The file of a drive that a DOS path (with its drive letter) names, found case-blind as the
// emulator finds it, when it exists and lies inside the drive's folder; else empty.
std::string host_path_inside_drive(const std::vector<MachineDrive>& drives,
                                   const std::string& dos_path);

}  // namespace kel::emulator
