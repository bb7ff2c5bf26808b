// A stand-in command interpreter that records the command lines it is given, for tests of the
// programs' command lines.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text_lines.h"
#include "tests/support/temp_machine.h"

namespace kel::testing {

// A command interpreter for tests: a shell script on drive C that logs every command tail it is
// given ("/C " and the command line) and the host folder it runs in, then runs its body with the
// tail in $1. COMSPEC names it as kComspec.
class RecordingInterpreter {
 public:
  static constexpr const char* kComspec = "C:\\REC.SH";

  explicit RecordingInterpreter(const TempMachine& machine, const std::string& body = "")
      : commands_(machine.folder() + "/commands.log"), folders_(machine.folder() + "/folders.log") {
    std::string script = machine.drive_c() + "/REC.SH";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + commands_ + "'\npwd -P >> '" +
                           folders_ + "'\n" + body + "\n");
    ::chmod(script.c_str(), 0755);
  }

  // A body that hands each command line on to the real interpreter.
  static std::string forwarding_body() { return "exec '" + program("kelcmd") + "' \"$1\""; }

  // The command tails received so far, in order.
  std::vector<std::string> commands() const { return lines_of(commands_); }
  // The host folders they ran in, real paths.
  std::vector<std::string> folders() const { return lines_of(folders_); }

 private:
  static std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    if (!file_exists(path)) return lines;
    std::string text = read_file(path);
    for (std::string_view line : text_lines(text)) lines.emplace_back(line);
    return lines;
  }

  std::string commands_;
  std::string folders_;
};

// The real path of a host folder, to compare with what RecordingInterpreter::folders() gives.
inline std::string real_folder(const std::string& host_path) {
  return std::filesystem::canonical(host_path).string();
}

}  // namespace kel::testing
