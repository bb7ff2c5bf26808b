// The files that are the machine's own and no program's: C:\COMMAND.COM, the launcher, and the
// files of \KEL through which the suite's programs and the controller meet. Programs and archives
// are not trusted with them: no unpack writes one, and what a DOS program changes of them is put
// back when it ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Whether a file name alone (no directory) is the name of one of them, in any case: the cheap
// test before a path is looked at.
bool is_machine_file_name(std::string_view name);

// Whether a full DOS path ("C:\KEL\KELEXIT.DAT") names one of them.
bool is_machine_file(std::string_view dos_path);

// The full DOS paths of them all on the given drives: C:\COMMAND.COM and \KEL's files of each.
std::vector<std::string> machine_file_paths(const std::string& drive_letters);

}  // namespace kel
