// Setting a machine up on the host: a new machine in a folder, and drives mapped onto folders;
// the controller's init and mount.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace kel {

// Makes a new machine in the folder: drive C: rooted at the folder's "c" subfolder, with the home
// directory \KEL, C: current at its root. The interpreter, when it is built beside the caller, is
// started by C:\COMMAND.COM, a small launcher in the drive. Refused in words when the folder
// holds a machine already, or anything else unless told to go ahead.
// The interpreter's host path is recorded in the machine folder, outside every drive, so that
// the launcher starts it whatever the file C:\COMMAND.COM holds. With host_programs the machine's
// settings allow host programs on its drives.
Status create_machine(const std::string& folder, const std::string& interpreter,
                      bool into_non_empty_folder = false, bool host_programs = false);

// The interpreter that the machine's launcher starts: the one recorded when the machine was
// made, else (a machine made before the record was kept) the one an unchanged launcher names.
std::optional<std::string> machine_interpreter(const std::string& folder);

// Whether C:\COMMAND.COM holds the launcher of the machine's interpreter and nothing else.
bool launcher_is_intact(const std::string& folder);
// Writes the launcher of the machine's interpreter back into C:\COMMAND.COM.
Status repair_launcher(const std::string& folder);

// The text of the launcher C:\COMMAND.COM that starts the interpreter at that host path.
std::string launcher_text(const std::string& interpreter);

// The interpreter that the host file starts when it holds a launcher's text and nothing else and
// the host would run it (it is runnable, and so is the shell it names); a launcher that its user
// has edited is no launcher here.
std::optional<std::string> launched_interpreter(const std::string& host_path);

// Maps a drive letter onto an existing host folder, its current directory at the root. A letter
// that is mapped already is refused unless it is to be replaced.
Status mount_drive(const std::string& folder, char letter, const std::string& host_folder,
                   bool replace = false);

// Takes a drive letter's mapping away; the host folder stays as it is. The current drive cannot
// go.
Status unmount_drive(const std::string& folder, char letter);

}  // namespace kel
