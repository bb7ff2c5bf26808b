// The emulator started inside the sandbox: which folders it gets (the machine's drives, the
// session's scratch folder, the folder its screen is taken into, what the owner's own mount lines
// name), and the words for a host where the sandbox cannot be built.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "emulator/emulator_process.h"
#include "emulator/emulator_settings.h"

namespace kel::emulator {

// Whether DOS programs run in the sandbox, as the machine's settings say ([kel] sandbox=no lets
// them run without; a program's own settings never have a say).
bool sandbox_wanted(const Settings& machine_settings);

// The host folders and files the owner's start-up lines (emulator.conf's [autoexec]) mount.
std::vector<std::string> owner_mount_paths(const std::vector<std::string>& autoexec);

// Puts the start inside the sandbox, which holds the host folders given for the emulator to read
// and write; the refusal's words when the host has no sandbox.
std::optional<std::string> confine_start(EmulatorStart& start,
                                         const std::vector<std::string>& folders, bool window,
                                         bool sound);

// Where the sandbox the machine's DOS programs run in comes from, as kel doctor tells it: the
// sandbox's program, that the owner lets them run without one, or (refused) why none can be had.
struct SandboxStatus {
  bool wanted = true;
  std::optional<std::string> program;
  std::string message;  // what to say when it is wanted and there is none
};
SandboxStatus sandbox_status(const std::vector<std::string>& environment,
                             const std::string& machine_folder);

// What to say when the emulator's log shows that its sandbox could not be built; nothing when it
// does not.
std::optional<std::string> sandbox_failure(const std::string& log_path);

}  // namespace kel::emulator
