// Real DOS programs started by the interpreter run in the emulator as if they were the machine's
// own: the command tail as DOS hands it, the exit code as the status, files on the drives, the
// directories they leave, redirections, and long host names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

// What a program writes arrives whole and in order, as the bare emulator leaves it in a file: a
// write of no bytes between two lines (DOS's "the file ends here") loses nothing before it.
TEST_F(DosPrograms, OutputArrivesWholeAsTheBareEmulatorLeavesIt) {
  machine.put("ZEROWRT.COM", "\\KEL\\ZEROWRT.COM");
  std::string expected = "the first line, whole\r\nthe second line\r\n";
  // The bare emulator, its output redirected into a file by its own shell.
  std::string folder = machine.machine().folder() + "/bare";
  make_folder(folder);
  make_folder(folder + "/home");
  write_file(folder + "/ZEROWRT.COM", read_file(dos_program_folder() + "/ZEROWRT.COM"));
  write_file(folder + "/bare.conf",
             "[mixer]\nnosound=true\n[midi]\nmpu401=none\n[autoexec]\nmount c " + folder +
                 "\nc:\nZEROWRT > OUT.TXT\nexit\n");
  ProcessOutput bare =
      run({"/bin/sh", "-c", "exec timeout -k 5 60 dosbox -conf \"$0\"", folder + "/bare.conf"}, "",
          {{"HOME", folder + "/home"}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(read_file(folder + "/OUT.TXT"), expected);

  EXPECT_EQ(machine.command("ZEROWRT").out, expected);
  EXPECT_EQ(machine.command("ZEROWRT > OUT.TXT").status, 0);
  EXPECT_EQ(machine.read("\\KEL\\OUT.TXT"), expected);
}

// A prompt with no line end shows while the program waits, and stays when the time limit stops
// it.
TEST_F(DosPrograms, APromptShowsWhileTheProgramWaits) {
  machine.put("ASKKEY.COM", "\\KEL\\ASKKEY.COM");
  machine.set_environment("KEL_DOS_TIMEOUT", "6");
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  std::string interpreter = program("kelcmd");
  std::vector<char*> argv = {interpreter.data(), const_cast<char*>("/C ASKKEY"), nullptr};
  auto started = std::chrono::steady_clock::now();
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, interpreter.c_str(), &actions, nullptr, argv.data(), environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  std::string seen;
  std::optional<std::chrono::steady_clock::duration> shown;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) {
    seen.append(buffer, static_cast<std::size_t>(got));
    if (!shown && seen.find("Press any key to begin") != std::string::npos) {
      shown = std::chrono::steady_clock::now() - started;
    }
  }
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(shown.has_value()) << seen;
  EXPECT_LT(*shown, std::chrono::seconds(2));
  EXPECT_EQ(seen, "Press any key to begin");
  EXPECT_NE(WEXITSTATUS(status), 0);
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
