// The failure handler: a missing directory shows its message, waits for a key and ends the run;
// every other failure drops its step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "maintenance/kelcom.h"
#include "tests/maintenance/kelcom_machine.h"
#include "tests/support/forwarding_platform.h"

namespace kel::testing {
namespace {

using Lines = std::vector<std::string>;

// What KELCOM writes at its positions with standard output redirected: each text and CR LF.
const std::string kDirectoryFailureScreen =
    "No such directory exists or you are trying to cross drives, a no no.\r\n"
    "Press any key to continue\r\n";

TEST(KelcomDirectoryFailure, CopyToAMissingDestinationStopsBeforeAnyCopy) {
  for (const char* destination : {"C:\\MISSING", "Q:\\DEST"}) {
    for (const char* keys : {"x", ""}) {
      SCOPED_TRACE(std::string(destination) + (*keys ? " with a key" : " at the end of input"));
      KelcomMachine machine;
      machine.install_recording_interpreter();
      machine.make_directory("\\SRC1");
      machine.write("\\SRC1\\A.TXT", "a");
      machine.write("\\KEL\\KELCOM.DAT", std::string("copy,") + destination + "\r\n");
      machine.write("\\KEL\\KELLIST.DAT", "A.TXT,C:\\SRC1\r\n");

      ProcessOutput output = machine.run_kelcom(machine.recording_environment(), keys);

      EXPECT_EQ(output.status, 76) << output.err;
      EXPECT_NE(output.out.find(kDirectoryFailureScreen), std::string::npos) << output.out;
      EXPECT_EQ(machine.recorded_lines(), Lines{"erase kelcom.dat"});
      EXPECT_FALSE(machine.exists("\\KEL\\KELCOM.DAT"));
      EXPECT_EQ(machine.current_directory(), "C:\\KEL");
    }
  }
}

TEST(KelcomDirectoryFailure, ZipWithoutAStagingDirectoryBuildsNoArchive) {
  KelcomMachine machine;
  machine.install_recording_interpreter();
  machine.make_directory("\\SRC1");
  machine.write("\\SRC1\\A.TXT", "a");
  // A file of that name keeps "md" from making the staging directory.
  machine.write("\\KELSTAGE", "in the way");
  machine.write("\\KEL\\KELCOM.DAT", "zip,NEW.ZIP\r\n");
  machine.write("\\KEL\\KELLIST.DAT", "A.TXT,C:\\SRC1\r\n");

  ProcessOutput output = machine.run_kelcom(machine.recording_environment(), "\r");

  EXPECT_EQ(output.status, 76) << output.err;
  EXPECT_NE(output.out.find(kDirectoryFailureScreen), std::string::npos) << output.out;
  EXPECT_EQ(machine.recorded_lines(),
            (Lines{"erase kelcom.dat", "md\\kelstage", "cd\\SRC1", "copy A.TXT \\kelstage"}));
  EXPECT_TRUE(machine.exists("\\SRC1\\A.TXT"));
  EXPECT_FALSE(machine.exists("\\NEW.ZIP"));
}

TEST(KelcomDroppedSteps, AnInterpreterThatCannotStartDropsEveryCommandLine) {
  KelcomMachine machine;
  machine.make_directory("\\DEST");
  machine.write("\\KEL\\KELCOM.DAT", "copy,C:\\DEST\r\n");
  machine.write("\\KEL\\KELLIST.DAT", "A.TXT,C:\\SRC1\r\n");

  ProcessOutput output = machine.run_kelcom({{"COMSPEC", "C:\\NONE.COM"}});

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(output.out.find("No such directory"), std::string::npos) << output.out;
  // The erase could not run either, so the command file is still there.
  EXPECT_TRUE(machine.exists("\\KEL\\KELCOM.DAT"));
  EXPECT_EQ(machine.current_directory(), "C:\\KEL");
}

// The machine with the recording interpreter named, standard input and output redirected to
// memory, and the staging directory refusing to become current or the key wait failing.
class FaultyMachine : public ForwardingPlatform {
 public:
  explicit FaultyMachine(Platform& target) : ForwardingPlatform(target) {}

  bool refuse_staging = false;
  bool keyboard_fails = false;
  std::string keys;
  std::string out;

  Status change_directory(std::string_view path) override {
    std::string upper(path);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    if (refuse_staging && upper == "\\KELSTAGE") return DosError::access_denied;
    return ForwardingPlatform::change_directory(path);
  }
  std::vector<std::string> environment() override {
    std::vector<std::string> entries = target().environment();
    entries.insert(entries.begin(), "COMSPEC=C:\\REC.SH");
    return entries;
  }
  bool is_device(Handle handle) override {
    if (handle == kStdin || handle == kStdout) return false;
    return ForwardingPlatform::is_device(handle);
  }
  Result<std::size_t> read(Handle handle, void* buffer, std::size_t size) override {
    if (handle != kStdin) return ForwardingPlatform::read(handle, buffer, size);
    if (keyboard_fails) return DosError::device_error;
    std::size_t given = std::min(size, keys.size());
    std::memcpy(buffer, keys.data(), given);
    keys.erase(0, given);
    return given;
  }
  Result<std::size_t> write(Handle handle, const void* buffer, std::size_t size) override {
    if (handle != kStdout) return ForwardingPlatform::write(handle, buffer, size);
    out.append(static_cast<const char*>(buffer), size);
    return size;
  }
};

// Staging elsewhere would erase the listed files in their own directory, so a refused change to
// \kelstage ends the run as a missing one does.
TEST(KelcomDirectoryFailure, ARefusedStagingDirectoryEndsTheRunAndErasesNothing) {
  KelcomMachine machine;
  machine.install_recording_interpreter();
  machine.make_directory("\\SRC1");
  machine.write("\\SRC1\\A.TXT", "a");
  machine.write("\\KEL\\KELCOM.DAT", "zip,NEW.ZIP\r\n");
  machine.write("\\KEL\\KELLIST.DAT", "A.TXT,C:\\SRC1\r\n");
  std::unique_ptr<HostPlatform> host = machine.machine().open();
  FaultyMachine platform(*host);
  platform.refuse_staging = true;
  platform.keys = "k";

  int exit_code = kelcom(platform);

  EXPECT_EQ(exit_code, 76);
  EXPECT_NE(platform.out.find(kDirectoryFailureScreen), std::string::npos) << platform.out;
  EXPECT_TRUE(platform.keys.empty());
  EXPECT_EQ(machine.recorded_lines(),
            (Lines{"erase kelcom.dat", "md\\kelstage", "cd\\SRC1", "copy A.TXT \\kelstage"}));
  EXPECT_TRUE(machine.exists("\\SRC1\\A.TXT"));
}

// A failure of the program's own storage has no number; the handler must not swallow it.
TEST(KelcomDirectoryFailure, AFailureWithoutANumberEndsWithTheFailureReport) {
  KelcomMachine machine;
  std::unique_ptr<HostPlatform> host = machine.machine().open();
  FaultyMachine platform(*host);
  bool went_on = false;

  int exit_code = run_program(platform, kelcom_module(), [&](Program& program) {
    program.set_failure_handler(
        [&program](const Failure& failure) { handle_kelcom_failure(program, failure); });
    program.step("1", [] { throw out_of_stack_space(); });
    went_on = true;
  });

  EXPECT_FALSE(went_on);
  EXPECT_NE(exit_code, 0);
  EXPECT_NE(platform.out.find("Out of stack space in line 0 of module KELCOM   at address "),
            std::string::npos)
      << platform.out;
}

}  // namespace
}  // namespace kel::testing
