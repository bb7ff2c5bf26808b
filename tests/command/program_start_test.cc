// Finding and starting programs: the DOS current directory, the interpreter's folder, the host
// PATH, batch files, and files that cannot be run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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
