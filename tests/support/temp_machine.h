// A real machine in a temporary folder, the built programs and host processes, for tests that
// run the suite as a user does.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_platform.h"

namespace kel::testing {

// The folder of the built programs.
std::string bin_dir();
std::string program(const std::string& name);  // bin_dir() + "/" + name

// A new machine in a temporary folder, named by KEL_MACHINE while it lives, removed afterwards.
class TempMachine {
 public:
  // With host_programs the machine starts host programs that lie on its drives (the tests'
  // stand-ins for real ones); without, only DOS programs run from there.
  explicit TempMachine(bool host_programs = true);
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::string& folder() const { return folder_; }
  std::string drive_c() const { return folder_ + "/c"; }
  // A host folder for another drive, made empty and mounted as that letter.
  std::string mount(char letter);
  std::unique_ptr<HostPlatform> open() const;

 private:
  std::string folder_;
  std::string previous_machine_;
  bool had_previous_ = false;
};

// Host files, for setting up and checking a machine from the outside.
// The names of a ZIP archive's members as unzip lists them, sorted; nothing when unzip does not
// test it whole.
std::optional<std::vector<std::string>> zip_member_names(const std::string& archive);

void write_file(const std::string& host_path, const std::string& bytes);
std::string read_file(const std::string& host_path);
bool file_exists(const std::string& host_path);
// Whether the file holds a whole line yet: a shell's "echo $? > FILE" is made before it is written.
bool holds_a_line(const std::string& host_path);

// Waits until the condition holds, looking again every few milliseconds up to the time given;
// tells whether it held. A test waits on what it expects rather than for a fixed time.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds longest = std::chrono::seconds(10));
void make_folder(const std::string& host_path);
// Every file below the folder with its bytes, by host path: to show that nothing was written.
std::map<std::string, std::string> folder_contents(const std::string& folder);

struct ProcessOutput {
  int status = -1;  // exit status, 128 + signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs a host program with the given standard input, collecting its output. Extra entries are
// added to (or replace those of) the environment.
ProcessOutput run(const std::vector<std::string>& argv, const std::string& input = "",
                  const std::map<std::string, std::string>& extra_environment = {});

}  // namespace kel::testing
