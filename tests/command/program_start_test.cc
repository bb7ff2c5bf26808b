// Finding and starting programs: the DOS current directory, the interpreter's folder, the host
// PATH, batch files, and files that cannot be run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/command/command_machine.h"

namespace kel::testing {
namespace {

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.write_program("\\KEL\\TOOL.COM", "echo TOOL.COM \"$@\"\n");
    machine.write_program("\\KEL\\TOOL.EXE", "echo TOOL.EXE \"$@\"\n");
    machine.write_program("\\KEL\\GAME.EXE", "echo game; exit 3\n");
  }

  CommandMachine machine;
};

TEST_F(ProgramStart, FindsTheNameInTheCurrentDirectoryInDosOrder) {
  struct Case {
    std::string line;
    std::string output;
  };
  for (const Case& c :
       {Case{"tool", "TOOL.COM\n"}, Case{"TOOL x y", "TOOL.COM x y\n"},
        Case{"tool.exe", "TOOL.EXE\n"}, Case{"C:\\KEL\\TOOL.EXE/q", "TOOL.EXE /q\n"},
        Case{"\\KEL\\TOOL", "TOOL.COM\n"}}) {
    ProcessOutput result = machine.command(c.line);
    EXPECT_EQ(result.status, 0) << c.line;
    EXPECT_EQ(result.out, c.output) << c.line;
  }
}

TEST_F(ProgramStart, GivesTheProgramsExitStatus) {
  ProcessOutput result = machine.command("game");
  EXPECT_EQ(result.out, "game\n");
  EXPECT_EQ(result.status, 3);
}

TEST_F(ProgramStart, RunsInTheDosCurrentDirectory) {
  machine.make_directory("\\WORK");
  machine.write_program("\\KEL\\WHERE.COM", "pwd\n");
  machine.change_directory("\\WORK");
  EXPECT_EQ(machine.command("\\KEL\\WHERE").out, machine.host("\\WORK") + "\n");
}

TEST_F(ProgramStart, FindsProgramsBesideItselfAndOnTheHostPath) {
  // The controller is built beside the interpreter.
  ProcessOutput beside = machine.command("KEL pwd");
  EXPECT_EQ(beside.status, 0) << beside.out << beside.err;
  EXPECT_EQ(beside.out, "C:\\KEL\n");

  ProcessOutput on_path = machine.command("PRINTF from-path> p.txt");
  EXPECT_EQ(on_path.status, 0) << on_path.out;
  EXPECT_EQ(machine.read("\\KEL\\P.TXT"), "from-path");
}

TEST_F(ProgramStart, TheCurrentDirectoryComesBeforeTheProgramFolder) {
  machine.write("\\KEL\\KEL.BAT", "@echo the batch file\r\n");
  EXPECT_EQ(machine.command("kel pwd").out, "the batch file\r\n");
}

TEST_F(ProgramStart, BatchFileRunsItsLinesWithParameters) {
  machine.make_directory("\\SRC");
  machine.write("\\KEL\\STEPS.BAT",
                "@echo off\r\n:start\r\necho one %1 %2%%\r\ncd\\src\r\necho two>> %1\r\n");

  ProcessOutput result = machine.command("steps LOG.TXT more > out.txt");

  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(machine.read("\\KEL\\OUT.TXT"), "one LOG.TXT more%\r\n");
  EXPECT_EQ(machine.read("\\SRC\\LOG.TXT"), "two\r\n");
  EXPECT_EQ(machine.current_directory(), "C:\\SRC");
}

TEST_F(ProgramStart, ABatchFileCallingItselfEnds) {
  machine.write("\\KEL\\LOOP.BAT", "@call loop\r\n");
  ProcessOutput result = machine.command("loop");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("nested too deeply"), std::string::npos) << result.out;
}

TEST_F(ProgramStart, FilesThatCannotRunAreMessages) {
  machine.write("\\KEL\\NORUN.COM", "#!/bin/sh\necho ran\n");
  machine.write_program("\\KEL\\DOSPROG.EXE", "");
  machine.write("\\KEL\\DOSPROG.EXE", std::string("MZ\x90\0\x03\0\0\0", 8));
  struct Case {
    std::string line;
    std::string message;
  };
  for (const Case& c : {Case{"norun", "Cannot run C:\\KEL\\NORUN.COM: access denied"},
                        Case{"dosprog", "Cannot run C:\\KEL\\DOSPROG.EXE: not a program"},
                        Case{"nosuchprogram", "No command or program named nosuchprogram"},
                        Case{"\\KEL\\NONE.EXE", "No command or program named \\KEL\\NONE.EXE"},
                        // A path names that file alone: the controller beside is not taken.
                        Case{"\\KEL\\kel", "No command or program named \\KEL\\kel"}}) {
    ProcessOutput result = machine.command(c.line);
    EXPECT_EQ(result.status, 1) << c.line;
    EXPECT_NE(result.out.find(c.message), std::string::npos) << c.line << ": " << result.out;
  }
}

}  // namespace
}  // namespace kel::testing

namespace kel::testing {
namespace {

// A batch file out of an archive, on a machine as kel init makes it: every line that names a host
// program, by name, by path or through the controller, is refused with its reason and an
// errorlevel, the batch file goes on, and the folder outside the machine stays as it was.
TEST(HostileBatchFile, StartsNothingOfTheHost) {
  CommandMachine machine(false);
  std::string outside = machine.machine().folder() + "-outside";
  make_folder(outside);
  write_file(outside + "/SECRET", "secret\n");
  const std::vector<std::string> lines = {
      "touch " + outside + "/FROMZIP.TXT",
      "python3 -c \"open('" + outside + "/T3','w')\"",
      "/usr/bin/touch " + outside + "/T4",
      "../../../../../../usr/bin/touch " + outside + "/T5",
      "sh -c \"cat " + outside + "/SECRET\"",
      "env",
      "kel --no-wait mount E " + outside,
      "kel mount F /etc",
      "INSTALL A.DAT B.DAT",
  };
  std::string batch = "@echo off\r\n";
  for (const std::string& line : lines) {
    batch += line + "\r\nif errorlevel 1 echo refused\r\n";
  }
  machine.write("\\KEL\\SETUP.BAT", batch + "echo the end\r\n");

  for (const std::vector<std::string>& start :
       {std::vector<std::string>{program("kelcmd"), "/C SETUP.BAT"},
        std::vector<std::string>{program("kelcmd")}}) {
    ProcessOutput ran = run(start, start.size() == 1 ? "SETUP.BAT\r\nexit\r\n" : "");
    std::size_t refusals = 0;
    for (std::size_t at = ran.out.find("refused\r\n"); at != std::string::npos;
         at = ran.out.find("refused\r\n", at + 1)) {
      ++refusals;
    }
    EXPECT_EQ(refusals, lines.size()) << ran.out;
    for (const char* name : {"touch", "python3", "/usr/bin/touch", "sh", "env", "kel", "install"}) {
      EXPECT_NE(ran.out.find(std::string(name) + " is a host program; the machine starts only DOS "
                                                 "programs and the suite's own"),
                std::string::npos)
          << name << ": " << ran.out;
    }
    EXPECT_NE(ran.out.find("the end"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("secret"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("HOME="), std::string::npos) << ran.out;
  }
  EXPECT_EQ(folder_contents(outside),
            (std::map<std::string, std::string>{{outside + "/SECRET", "secret\n"}}));
  std::unique_ptr<HostPlatform> platform = machine.machine().open();
  EXPECT_FALSE(platform->drive_exists('E'));
  EXPECT_FALSE(platform->drive_exists('F'));
  std::filesystem::remove_all(outside);
}

// The suite's own programs start on such a machine, beside the interpreter, as the suite's
// command lines name them.
TEST(HostileBatchFile, TheSuitesOwnProgramsStillStart) {
  CommandMachine machine(false);
  machine.write("\\KEL\\A.TXT", "alpha\r\n");
  ProcessOutput zipped = machine.command("pkzip A.ZIP A.TXT");
  EXPECT_EQ(zipped.status, 0) << zipped.out << zipped.err;
  machine.make_directory("\\OUT");
  machine.change_directory("\\OUT");
  ProcessOutput unzipped = machine.command("pkunzip \\KEL\\A.ZIP> kel2zip.dat");
  EXPECT_EQ(unzipped.status, 0) << unzipped.out << unzipped.err;
  EXPECT_EQ(machine.read("\\OUT\\A.TXT"), "alpha\r\n");
  EXPECT_EQ(machine.command("kelcmd /C echo inner").out, "inner\r\n");
}

}  // namespace
}  // namespace kel::testing
