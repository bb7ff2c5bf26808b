// Host processes started by the machine: where they run, their directory changes kept, why a
// start failed, and host programs found on the path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make_folder(machine.drive_c() + "/WORK");
    script = machine.drive_c() + "/WORK/SHOW.SH";
    testing::write_file(script,
                        "#!/bin/sh\npwd > where.txt\necho \"$1\" >> where.txt\n"
                        "\"$2\" cd '\\KEL' >/dev/null 2>&1\nexit 3\n");
    ::chmod(script.c_str(), 0755);
    platform = machine.open();
    ASSERT_EQ(platform->change_directory("\\WORK"), DosError::none);
  }

  TempMachine machine;
  std::string script;
  std::unique_ptr<HostPlatform> platform;
};

TEST_F(Processes, RunWhereTheMachineSaysAndLeaveTheirDirectoryChangesInForce) {
  ProcessSpec spec;
  spec.program = script;
  spec.argv = {script, "first arg", testing::program("kel")};
  spec.environment = platform->environment();
  Result<int> status = platform->run_process(spec);
  ASSERT_TRUE(status.ok()) << describe(status.error());
  EXPECT_EQ(*status, 3);
  EXPECT_EQ(testing::read_file(machine.drive_c() + "/WORK/where.txt"),
            machine.drive_c() + "/WORK\nfirst arg\n");
  // The child moved C: to \KEL; the parent sees it without being told.
  EXPECT_EQ(*platform->current_directory('C'), "\\KEL");
}

TEST_F(Processes, ReportWhyAStartFailed) {
  ProcessSpec spec;
  spec.environment = platform->environment();
  spec.program = machine.drive_c() + "/WORK/NONE.EXE";
  spec.argv = {spec.program};
  EXPECT_EQ(platform->run_process(spec).error(), DosError::file_not_found);

  // A host script without its run bit is refused by the host.
  std::string script = machine.drive_c() + "/WORK/TOOL";
  testing::write_file(script, "#!/bin/sh\necho hi\n");
  ::chmod(script.c_str(), 0644);
  spec.program = script;
  spec.argv = {script};
  EXPECT_EQ(platform->run_process(spec).error(), DosError::access_denied);

  // A file named like a DOS program is one, whatever its run bit: text is no DOS program.
  std::string plain = machine.drive_c() + "/WORK/PLAIN.EXE";
  testing::write_file(plain, "not a program");
  spec.program = plain;
  spec.argv = {plain};
  EXPECT_EQ(platform->run_process(spec).error(), DosError::bad_format);
}

TEST_F(Processes, FindsHostProgramsOnThePath) {
  EXPECT_TRUE(platform->find_host_program("sh").has_value());
  EXPECT_FALSE(platform->find_host_program("no-such-program-anywhere").has_value());
}

}  // namespace
}  // namespace kel
