// The files a name, a pattern or a directory stands for, as ERASE, COPY, TYPE and REN pick them,
// so that all of them read a name the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kel {

// The files (never directories) that a name, a wildcard pattern or a directory stands for; a
// device's name (NUL, CON) stands for the device.
struct FileSelection {
  std::string directory;  // DOS path of the directory they lie in, "" for the current one
  std::vector<std::string> names;
  bool whole_directory = false;  // a directory was named, or a pattern such as "*.*"
};

// Whether a hidden or system file named exactly is picked: COPY opens it by its name, as DOS
// does, while ERASE and REN look for it as DOS's search does, which passes it over. A pattern or
// a directory never picks one.
enum class NamedHidden { picked, passed_over };

Result<FileSelection> select_files(Platform& platform, std::string_view path,
                                   NamedHidden named_hidden = NamedHidden::passed_over);

}  // namespace kel
