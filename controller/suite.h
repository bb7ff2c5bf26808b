// The controller's hold on the suite: the files of \KEL written and read back, and a program of
// the suite started from \KEL with the terminal, its command lines recorded when asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command/line_status.h"
#include "platform/host_platform.h"

namespace kel {

// The controller's side of the suite: it writes the request files into the home directory \KEL of
// the current drive, makes \KEL current, starts a program and reads back what it left.
class Suite {
 public:
  // Opens the machine; refused in words when there is none or it has no \KEL.
  static Result<std::unique_ptr<Suite>> open();
  static Result<std::unique_ptr<Suite>> open(std::unique_ptr<HostPlatform> platform);

  HostPlatform& platform() { return *platform_; }

  // Writes a file of \KEL anew with the given text; refused in words when it cannot.
  Status write_home_file(const std::string& name, const std::string& text);
  // The text of a file of \KEL, or nothing when it does not exist.
  std::optional<std::string> read_home_file(const std::string& name);
  // The text of any file of the machine, at most limit bytes of it; nothing when it cannot be
  // opened.
  std::optional<std::string> read_file(const std::string& dos_path,
                                       std::size_t limit = static_cast<std::size_t>(-1));
  // Makes the directory (\KEL unless told) current and runs one program of the suite (or the
  // interpreter) with the terminal; gives its exit status, or a refusal in words when it cannot
  // be started.
  Result<int> run(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& directory = "\\KEL",
                  const std::vector<std::string>& extra_environment = {});
  // Runs a program of the suite from \KEL as run does, with the interpreter recording every
  // command line that the program runs and how it ended; gives those lines in their order.
  Result<int> run_recorded(const std::string& program, std::vector<LineStatus>& lines,
                           const std::vector<std::string>& extra_environment = {});
  // Runs one command line with the interpreter in the directory, recorded as run_recorded
  // records a program's lines.
  Result<int> run_line_recorded(const std::string& line, const std::string& directory,
                                std::vector<LineStatus>& lines,
                                const std::vector<std::string>& extra_environment = {});
  // Erases a file of \KEL when it is there.
  void erase_home_file(const std::string& name);
  // The length of a file of \KEL, or nothing when it does not exist.
  std::optional<std::uint64_t> home_file_size(const std::string& name);
  // Puts a file of \KEL back to the length it had (erases it when it had none), taking away what
  // a failed request appended; refused when it cannot.
  Status restore_home_file_size(const std::string& name, std::optional<std::uint64_t> size);
  // The current drive and its directory, as "C:\GAMES".
  std::string current_directory();

 private:
  explicit Suite(std::unique_ptr<HostPlatform> platform);
  Result<int> recorded(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, std::vector<LineStatus>& lines,
                       const std::vector<std::string>& extra_environment);
  std::unique_ptr<HostPlatform> platform_;
};

}  // namespace kel
