// Where the machine's own files lie in their host folders, what stands there in their place, and
// how something that is not a plain file is moved out of their way without losing what it holds:
// shared by the guard around a DOS program's run and by kel doctor.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_state.h"
#include "platform/result.h"

namespace kel {

// The entries of the host folders looked at, each folder read once however many of the
// machine's files it holds (the root of a drive may hold thousands of entries).
class FolderEntries {
 public:
  // The entry of the folder that a DOS name stands for, found without case.
  std::optional<std::string> entry_in(const std::string& folder, const std::string& name);

 private:
  std::map<std::string, std::vector<std::string>> listings_;
};

// One of the machine's own files on a drive whose folder for it is there.
struct MachineFilePlace {
  std::string dos_path;              // C:\KEL\RUNKEL.DAT
  std::string folder;                // the host folder it lies in
  std::string name;                  // its DOS name
  std::optional<std::string> entry;  // what stands under that name on the host, in its case
};

// Every one of the machine's own files on its drives, as the folders stand now. A drive without
// \KEL has none of \KEL's.
std::vector<MachineFilePlace> machine_file_places(const MachineState& state,
                                                  FolderEntries& folders);

// What stands at a host path, not followed if it is a link.
enum class HostEntryKind { none, file, folder, link, fifo, device, socket };
HostEntryKind host_entry_kind(const std::string& path);
// "a folder", "a link", "a FIFO", "a device", "a socket"; "a file" for a plain one.
const char* entry_kind_words(HostEntryKind kind);

// Moves what stands at folder/entry (a folder with all it holds, a link, a FIFO) to a free name
// beside it, ENTRY.KEL-SAVED-N, never over anything and never deleting; gives the name it took.
Result<std::string> move_aside(const std::string& folder, const std::string& entry);

// The DOS path of the name in the same directory as the DOS path.
std::string dos_path_beside(const std::string& dos_path, const std::string& name);

}  // namespace kel
