// The whole-file copy and the question before a file is replaced that COPY, XCOPY and MOVE share,
// so the three copy and ask alike.
#pragma once

#include <string>
#include <vector>

#include "command/command_io.h"

namespace kel {

// Copies the sources' bytes onto the name, joined when there are several (a text copy stops each
// at its end mark and ends with one). The file takes the name only whole, and keeps the date of a
// single source; a read-only target is refused with access_denied.
Status copy_file(FileCalls& platform, const std::vector<std::string>& sources,
                 const std::string& to, bool text);

// "Overwrite C:\X.TXT (Yes/No/All)?" before an existing file is replaced, while asking; All stops
// the asking.
class ReplaceQuestion {
 public:
  ReplaceQuestion(CommandIo& io, bool ask) : io_(io), ask_(ask) {}

  bool may_replace(const std::string& target);

 private:
  CommandIo& io_;
  bool ask_;
};

}  // namespace kel
