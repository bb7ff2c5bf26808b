// Host processes started by the machine: where they run, their directory changes kept, why a
// start failed, and host programs found on the path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/machine_setup.h"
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

// A machine's launcher is read for the program it starts, and only a file that holds a launcher
// and nothing else, which the host would run, is one.
TEST_F(Processes, TellsALauncherFromOtherScripts) {
  std::string launcher = machine.drive_c() + "/WORK/LAUNCH";
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
    std::optional<std::string> started;
  };
  const Case cases[] = {
      {"a launcher", launcher_text("/opt/kel/bin/kelcmd"), 0755, "/opt/kel/bin/kelcmd"},
      {"a quote in the path", launcher_text("/opt/it's/kelcmd"), 0755, "/opt/it's/kelcmd"},
      {"not runnable", launcher_text("/opt/kel/bin/kelcmd"), 0644, std::nullopt},
      {"a line added", launcher_text("/opt/kel/bin/kelcmd") + "echo done\n", 0755, std::nullopt},
      {"the quoting broken", "#!/bin/sh\nexec '/opt/a'b' \"$@\"\n", 0755, std::nullopt},
      {"a name for the search path", launcher_text("kelcmd"), 0755, std::nullopt},
      {"another shell's script", "#!/bin/sh\necho hi\n", 0755, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::write_file(launcher, c.text);
    ::chmod(launcher.c_str(), c.mode);
    EXPECT_EQ(launched_interpreter(launcher), c.started) << c.what;
  }
}

// C:\COMMAND.COM starts the interpreter the machine records in its place, with the launcher's
// arguments and the environment as given (a shell between would add its PWD), whatever the file
// holds now: a script written over it is never run. Without a record, a launcher that is not the
// machine's own starts nothing.
TEST_F(Processes, TheMachinesLauncherStartsItsInterpreterWhateverItHolds) {
  std::string launcher = machine.drive_c() + "/COMMAND.COM";
  std::string record = machine.folder() + "/interpreter";
  testing::write_file(record, "/usr/bin/env\n");
  std::string canary = machine.folder() + "/PWNED";
  for (const std::string& held :
       {launcher_text("/usr/bin/env"), "#!/bin/sh\necho x > '" + canary + "'\n",
        std::string("MZ not really")}) {
    testing::write_file(launcher, held);
    ::chmod(launcher.c_str(), 0755);
    Result<Handle> output = platform->create_file("SHOWN.TXT");
    ASSERT_TRUE(output.ok());
    ProcessSpec spec;
    spec.program = launcher;
    spec.argv = {launcher, "SHOWN=yes"};
    spec.environment = {"ONLY=this"};
    spec.stdout_handle = *output;
    Result<int> status = platform->run_process(spec);
    ASSERT_EQ(platform->close(*output), DosError::none);
    ASSERT_TRUE(status.ok()) << describe(status.error());
    EXPECT_EQ(*status, 0);
    // The programs it starts learn who started them, to end with it.
    EXPECT_EQ(testing::read_file(machine.drive_c() + "/WORK/SHOWN.TXT"),
              "ONLY=this\nKEL_STARTER_PID=" + std::to_string(::getpid()) + "\nSHOWN=yes\n");
    EXPECT_FALSE(testing::file_exists(canary));
  }
  EXPECT_FALSE(launcher_is_intact(machine.folder()));
  ASSERT_EQ(repair_launcher(machine.folder()), DosError::none);
  EXPECT_TRUE(launcher_is_intact(machine.folder()));

  // A machine made before the record was kept takes the interpreter from an unchanged launcher.
  ::unlink(record.c_str());
  EXPECT_EQ(machine_interpreter(machine.folder()), "/usr/bin/env");
  testing::write_file(launcher, "#!/bin/sh\necho x > '" + canary + "'\n");
  ProcessSpec spec;
  spec.program = launcher;
  spec.argv = {launcher};
  EXPECT_EQ(platform->run_process(spec).error(), DosError::file_not_found);
  EXPECT_FALSE(testing::file_exists(canary));
}

// A host program is not started unless the machine's settings allow it: one on a drive (an ELF
// file, a script), one on the host's search path, the controller beside the suite's programs.
// (That the suite's own programs start the interpreter's tests show: they lie beside it.)
TEST(HostPrograms, AreRefusedUnlessTheMachineAllowsThem) {
  TempMachine machine(false);
  std::unique_ptr<HostPlatform> platform = machine.open();
  std::string canary = machine.folder() + "/RAN";
  std::string script = machine.drive_c() + "/GAME.exe";
  testing::write_file(script, "#!/bin/sh\necho x > '" + canary + "'\n");
  std::string elf = machine.drive_c() + "/TOOL.EXE";
  std::filesystem::copy_file("/bin/true", elf);
  ::chmod(script.c_str(), 0755);
  ::chmod(elf.c_str(), 0755);
  auto start = [&](const std::string& program) {
    ProcessSpec spec;
    spec.program = program;
    spec.argv = {program};
    // A drive's folder on the host's search path makes its programs no less the archive's.
    spec.environment = {"PATH=/usr/bin:/bin:" + machine.drive_c()};
    return platform->run_process(spec);
  };
  for (const std::string& program :
       {script, elf, std::string("/bin/true"), testing::program("kel")}) {
    Result<int> status = start(program);
    ASSERT_FALSE(status.ok()) << program;
    EXPECT_EQ(status.error(), DosError::bad_format) << program;
    EXPECT_NE(status.error().message().find("is a host program; the machine starts only DOS "
                                            "programs and the suite's own"),
              std::string::npos)
        << status.error().message();
  }
  EXPECT_FALSE(testing::file_exists(canary));

  std::string settings = machine.folder() + "/emulator.conf";
  std::string text = testing::read_file(settings);
  text.replace(text.find("host-programs=no"), 16, "host-programs=yes");
  testing::write_file(settings, text);
  Result<int> allowed = start(script);
  ASSERT_TRUE(allowed.ok()) << allowed.error().message();
  EXPECT_TRUE(testing::file_exists(canary));
}

TEST_F(Processes, FindsHostProgramsOnThePath) {
  EXPECT_TRUE(platform->find_host_program("sh").has_value());
  EXPECT_FALSE(platform->find_host_program("no-such-program-anywhere").has_value());
}

}  // namespace
}  // namespace kel
