#pragma once

#include <string>

namespace kel {

// Makes a new machine in the folder: drive C: rooted at the folder's "c" subfolder, with the home
// directory \KEL, C: current at its root. The interpreter, when it is built beside the caller, is
// started by C:\COMMAND.COM, a small launcher in the drive. Gives false and a message when the
// folder holds a machine already.
bool create_machine(const std::string& folder, const std::string& interpreter,
                    std::string& message);

// Maps a drive letter onto an existing host folder, its current directory at the root.
bool mount_drive(const std::string& folder, char letter, const std::string& host_folder,
                 std::string& message);

}  // namespace kel
