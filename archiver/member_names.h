// Stored member names made safe and fit for the machine: a name from an archive never leads out
// of the target, and never spoils the report's columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Where a member's stored name may land below the target directory. Archives come from
// anywhere, so a name never leads out of the target: drive letters and leading separators are
// dropped, backslashes count as separators, and a ".." part refuses the member.
struct MemberPath {
  std::vector<std::string> directories;  // below the target, only kept with -d
  std::string file;                      // empty for a directory member
  bool is_directory = false;
  // The name stands for the target directory itself ("." or "./"): there is nothing to make, as
  // for a folder entry whose folder is there already.
  bool names_target = false;
  std::string refusal;  // why the member cannot be placed; empty when it can
};

MemberPath safe_member_path(std::string_view stored_name, bool keep_paths);

// One part of a name made fit for the machine and for the report: bytes that a DOS name cannot
// hold, blanks (a report name ends at a blank) and "!" (the question mark of the report) become
// "_". A device's name (CON, NUL.TXT) gets a "_" before it, as DOS would open the device.
std::string safe_name_part(std::string_view part);
// The note the report gives a member whose file name was a device's, empty for any other.
std::string device_name_note(std::string_view stored_name);

// The last count parts of a DOS path joined again, such as a file's name below its target.
std::string last_dos_parts(std::string_view dos_path, std::size_t count);

}  // namespace kel
