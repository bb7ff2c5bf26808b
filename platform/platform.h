// The machine's one way down to the host: files, directories, the machine's state, processes and
// the terminal, every refusal given as an Error. Platform is the one entry point callers hold; its
// parts, each in a header of its own, are the seams along which it is read and faked: the state
// (state_calls.h), files and directories (file_calls.h), processes (process_calls.h) and the
// terminal (terminal_calls.h).
//
// Threads. The file and directory calls (resolve, open_file, create_file, create_new_file, read,
// write, seek, truncate, close, is_device, file_info, dos_attributes, the set_ calls, delete_file,
// rename_file, lock_name, free_space, make_directory, remove_directory, list_directory,
// open_directory and every call of a DirectoryHandle) and the reading of the state (current_drive,
// current_directory, drive_exists) may run on several threads at once, as the archivers' workers
// make them, each handle used by one thread at a time, while no thread changes the machine's state.
// The state calls (set_current_drive, change_directory, reload_state), run_process, the break calls
// and the terminal calls belong to one thread, with no file call running beside them. The state
// file itself is shared with other processes under its own lock.
#pragma once

#include "platform/file_calls.h"
#include "platform/owned_handle.h"
#include "platform/process_calls.h"
#include "platform/state_calls.h"
#include "platform/terminal_calls.h"

namespace kel {

// Every file, directory, process and terminal service the project asks of the system goes through
// this interface. The host implementation works on a machine folder; tests put a fake or a
// fault-injecting one in its place.
class Platform : public StateCalls, public FileCalls, public ProcessCalls, public TerminalCalls {
 public:
  ~Platform() override = default;
};

}  // namespace kel
