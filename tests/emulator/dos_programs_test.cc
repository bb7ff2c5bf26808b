// Real DOS programs started by the interpreter run in the emulator as if they were the machine's
// own: the command tail as DOS hands it, the exit code as the status, files on the drives, the
// directories they leave, redirections, and long host names.
#include <gtest/gtest.h>

#include "tests/emulator/dos_machine.h"

namespace kel::testing {
namespace {

class DosPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TAIL.COM", "WRITE.COM", "MOVE.COM", "HELLO.EXE", "ECHOIN.COM"}) {
      machine.put(name, std::string("\\KEL\\") + name);
    }
  }

  DosMachine machine;
};

TEST_F(DosPrograms, GetTheTailAsDosHandsItAndEndWithTheirExitCode) {
  struct Case {
    std::string line;
    std::string output;
    int status;
  };
  for (const Case& c : {
           Case{"TAIL", "[]\r\n", 0},
           Case{"tail 7", "[ 7]\r\n", 7},
           Case{"TAIL  300 \"a b\"  /Q ", "[  300 \"a b\"  /Q ]\r\n", 300 % 256},
           Case{"TAIL/x 5", "[/x 5]\r\n", 5},
           Case{"C:\\KEL\\TAIL.COM 9,a;b", "[ 9,a;b]\r\n", 9},
           Case{"HELLO", "hello from an EXE\r\n", 3},
       }) {
    ProcessOutput result = machine.command(c.line);
    EXPECT_EQ(result.out, c.output) << c.line << "\n" << result.err;
    EXPECT_EQ(result.status, c.status) << c.line;
  }
}

TEST_F(DosPrograms, ReadAndWriteThroughTheInterpretersRedirections) {
  machine.write("\\KEL\\IN.TXT", "line one\r\nline two\r\n");
  ProcessOutput result = machine.command("TAIL 1 > OUT.TXT");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 1);
  machine.command("TAIL 2 >> OUT.TXT");
  // As in DOS, the blank before the redirection stays in the tail.
  EXPECT_EQ(machine.read("\\KEL\\OUT.TXT"), "[ 1 ]\r\n[ 2 ]\r\n");

  EXPECT_EQ(machine.command("ECHOIN < IN.TXT").out, "line one\r\nline two\r\n");
  EXPECT_EQ(machine.command("ECHOIN <IN.TXT >COPY.TXT").status, 0);
  EXPECT_EQ(machine.read("\\KEL\\COPY.TXT"), "line one\r\nline two\r\n");
}

TEST_F(DosPrograms, WriteOnTheDrivesAndLeaveTheirDirectoriesToTheMachine) {
  std::string d = machine.machine().mount('D');
  make_folder(d + "/SUB");
  EXPECT_EQ(machine.command("WRITE").status, 0);
  EXPECT_EQ(machine.read("\\KEL\\WRITTEN.TXT"), "written by a DOS program\r\n");

  // The program moves to D:\SUB and makes D: current; the machine keeps that afterwards.
  EXPECT_EQ(machine.command("MOVE D:\\SUB").status, 0);
  EXPECT_EQ(machine.current_directory(), "D:\\SUB");
  EXPECT_EQ(machine.current_directory('C'), "C:\\KEL");
  // And a program started next runs there.
  EXPECT_EQ(machine.command("C:\\KEL\\WRITE").status, 0);
  EXPECT_TRUE(file_exists(d + "/SUB/WRITTEN.TXT"));
}

TEST_F(DosPrograms, ReachLongHostNamesThroughShortOnes) {
  // A long-named program in a long-named directory with a blank in it.
  machine.make_directory("\\Long Games");
  machine.put("WRITE.COM", "\\Long Games\\LongWriterProgram.com");
  machine.change_directory("\\LONG GAMES");
  ProcessOutput wrote = machine.command("longwriterprogram");
  EXPECT_EQ(wrote.status, 0) << wrote.out << wrote.err;
  EXPECT_TRUE(machine.exists("\\Long Games\\WRITTEN.TXT"));

  // Two long names with one beginning: the program moves by the numbered alias the emulator
  // shows, and the machine takes the directory that alias stood for.
  machine.make_directory("\\Long Games\\Saved Games One");
  machine.make_directory("\\Long Games\\Saved Games Two");
  ProcessOutput moved = machine.command("C:\\KEL\\MOVE C:\\LONGGA~1\\SAVEDG~2");
  ASSERT_EQ(moved.status, 0) << moved.err;
  std::string left = machine.current_directory();
  ASSERT_TRUE(left == "C:\\LONG GAMES\\SAVED GAMES ONE" ||
              left == "C:\\LONG GAMES\\SAVED GAMES TWO")
      << left;
  EXPECT_EQ(machine.command("C:\\KEL\\WRITE").status, 0);
  std::string host_folder = left.ends_with("ONE") ? "Saved Games One" : "Saved Games Two";
  EXPECT_TRUE(machine.exists("\\Long Games\\" + host_folder + "\\WRITTEN.TXT")) << left;
}

TEST_F(DosPrograms, RunOneAfterAnotherFromABatchFile) {
  machine.write("\\KEL\\GO.BAT", "@echo off\r\nTAIL first\r\nHELLO\r\nTAIL 4 > LAST.TXT\r\n");
  ProcessOutput result = machine.command("GO");
  EXPECT_EQ(result.out, "[ first]\r\nhello from an EXE\r\n");
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(machine.read("\\KEL\\LAST.TXT"), "[ 4 ]\r\n");
}

}  // namespace
}  // namespace kel::testing
