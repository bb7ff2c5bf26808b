// The DOS lines of one interpreter share one emulator: what a program leaves resident is there
// for the next line, the machine the next line finds is the one the host lines left, a line
// that goes wrong ends only its session, and no emulator outlives its interpreter.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/emulator/dos_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

class DosSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TSR.COM", "CHECK.COM", "TAIL.COM", "MEMFREE.COM", "SEE.COM",
                             "MOVE.COM", "WRITE.COM", "LOOP.COM", "HARM.COM", "ENVOUT.COM"}) {
      machine.put(name, std::string("\\KEL\\") + name);
    }
  }

  // Runs a batch file of the lines, echo off.
  ProcessOutput batch(const std::string& lines) {
    machine.write("\\KEL\\GO.BAT", "@echo off\r\n" + lines);
    return machine.command("GO");
  }

  DosMachine machine;
};

TEST_F(DosSession, AResidentProgramStaysAndEachLineGivesItsErrorlevel) {
  ProcessOutput result = batch(
      "CHECK\r\nIF ERRORLEVEL 1 ECHO not yet\r\n"
      "TSR\r\nCHECK\r\nIF NOT ERRORLEVEL 1 ECHO resident\r\n"
      "TAIL 7\r\nIF ERRORLEVEL 7 IF NOT ERRORLEVEL 8 ECHO seven\r\n"
      "CHECK\r\nIF NOT ERRORLEVEL 1 ECHO still resident\r\n");
  EXPECT_EQ(result.out, "not yet\r\nresident\r\n[ 7]\r\nseven\r\nstill resident\r\n") << result.err;
  EXPECT_EQ(result.status, 0);

  // A program gets as much conventional memory as a bare emulator's prompt leaves less the
  // launcher, never less than before the launcher served whole sessions (624 KiB).
  ProcessOutput memory = machine.command("MEMFREE");
  EXPECT_GE(std::atoi(memory.out.c_str()), 624) << memory.out;
}

// Between lines nothing runs in the emulator (a program left resident could otherwise change
// the machine's own files while the host lines run, after the guard around its line): it is held
// still, and goes on with the next line, its resident program still there.
TEST_F(DosSession, TheEmulatorIsHeldStillBetweenLines) {
  // A host stand-in that tells whether the interpreter's emulator, started by it or by the
  // sandbox it started, is stopped (state T).
  machine.write_program(
      "\\KEL\\STOPPED.EXE",
      "for stat in /proc/[0-9]*/stat; do\n"
      "  set -- $(cat \"$stat\" 2>/dev/null)\n"
      "  [ \"$2\" = \"(dosbox)\" ] && [ \"$3\" = T ] || continue\n"
      "  parent=$4\n"
      "  for up in 1 2 3; do\n"
      "    [ \"$parent\" = \"$PPID\" ] && exit 0\n"
      "    set -- $(cat /proc/$parent/stat 2>/dev/null)\n"
      "    parent=$4\n"
      "  done\n"
      "done\nexit 1\n");
  ProcessOutput result = batch(
      "TSR\r\nSTOPPED\r\nIF NOT ERRORLEVEL 1 ECHO held\r\n"
      "CHECK\r\nIF NOT ERRORLEVEL 1 ECHO resident\r\n");
  EXPECT_EQ(result.out, "held\r\nresident\r\n") << result.err;
}

TEST_F(DosSession, LinesSeeWhatHostLinesDidBetweenThem) {
  machine.write("\\KEL\\OLD.TXT", "old\r\n");
  machine.make_directory("\\OTHER");
  std::string d = machine.machine().mount('D');
  make_folder(d + "/SUB");
  // Host programs make a file of a lower-case name and take one away between two DOS lines
  // that look for them; a DOS line's move is the host line's current directory, and the
  // other way round.
  ProcessOutput result = batch(
      "SEE OLD.TXT\r\nIF NOT ERRORLEVEL 1 ECHO old there\r\n"
      "SEE lower.txt\r\nIF ERRORLEVEL 1 ECHO lower not there\r\n"
      "touch lower.txt\r\nrm OLD.TXT\r\n"
      "SEE lower.txt\r\nIF NOT ERRORLEVEL 1 ECHO lower there\r\n"
      "SEE OLD.TXT\r\nIF ERRORLEVEL 1 ECHO old gone\r\n"
      "MOVE D:\\SUB\r\nCD\r\nC:\r\nCD \\OTHER\r\nC:\\KEL\\WRITE\r\n");
  EXPECT_EQ(result.out, "old there\r\nlower not there\r\nlower there\r\nold gone\r\nD:\\SUB\r\n")
      << result.err;
  EXPECT_TRUE(machine.exists("\\OTHER\\WRITTEN.TXT"));
  EXPECT_EQ(machine.current_directory(), "C:\\OTHER");
  EXPECT_EQ(machine.current_directory('D'), "D:\\SUB");

  // Each line gets the environment as the interpreter has it then.
  machine.change_directory("\\KEL");
  ProcessOutput environment =
      batch("SET COLOR=red\r\nENVOUT > E1.TXT\r\nSET COLOR=blue\r\nENVOUT > E2.TXT\r\n");
  EXPECT_NE(machine.read("\\KEL\\E1.TXT").find("COLOR=red\r\n"), std::string::npos)
      << environment.err;
  EXPECT_NE(machine.read("\\KEL\\E2.TXT").find("COLOR=blue\r\n"), std::string::npos);
}

TEST_F(DosSession, ALineThatHangsEndsItsSessionAndTheNextStartsAfresh) {
  machine.set_environment("KEL_DOS_TIMEOUT", "1");
  std::string before = machine.state();
  ProcessOutput result = batch(
      "TSR\r\nLOOP\r\nIF ERRORLEVEL 255 ECHO stopped\r\n"
      "CHECK\r\nIF ERRORLEVEL 1 ECHO gone\r\n");
  EXPECT_EQ(result.out, "stopped\r\ngone\r\n") << result.err;
  EXPECT_NE(result.err.find("stopped after 1 second"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("programs left resident by earlier DOS lines are gone"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(machine.state(), before);
}

TEST_F(DosSession, AProgramThatHarmsTheLauncherEndsItsSession) {
  machine.set_environment("KEL_DOS_TIMEOUT", "2");
  struct Case {
    std::string harm;
    std::string said;
  };
  for (const Case& c : {Case{"F", "freed or wrote over the memory of the launcher"},
                        Case{"W", "stopped after 2 seconds"}}) {
    std::string before = machine.state();
    ProcessOutput result = batch("TSR\r\nHARM " + c.harm +
                                 "\r\nIF ERRORLEVEL 1 ECHO failed\r\n"
                                 "CHECK\r\nIF ERRORLEVEL 1 ECHO fresh\r\nTAIL 3\r\n");
    EXPECT_EQ(result.out, "failed\r\nfresh\r\n[ 3]\r\n") << c.harm << "\n" << result.err;
    EXPECT_EQ(result.status, 3) << c.harm;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << c.harm << "\n" << result.err;
    EXPECT_NE(result.err.find("resident by earlier DOS lines are gone"), std::string::npos)
        << c.harm << "\n"
        << result.err;
    EXPECT_EQ(machine.state(), before) << c.harm;
  }
}

TEST_F(DosSession, KillingTheInterpreterLeavesNoEmulator) {
  // The emulator's scratch folder under a folder of this test's tells its emulator apart.
  std::string scratch = machine.machine().folder() + "/tmp";
  make_folder(scratch);
  machine.write("\\KEL\\GO.BAT", "@echo off\r\nTSR\r\nsleep 20\r\n");
  ProcessOutput started =
      run({"/bin/sh", "-c",
           "TMPDIR=" + shell_quoted(scratch) + " " + shell_quoted(program("kelcmd")) +
               " '/C GO' >/dev/null 2>&1 & echo $!"});
  int interpreter = std::atoi(started.out.c_str());
  ASSERT_GT(interpreter, 0);
  auto emulator_runs = [&] { return run({"/usr/bin/pgrep", "-f", scratch}).status == 0; };
  // Once the interpreter waits for its host line, the emulator stands idle beside it.
  std::string host_line;
  ASSERT_TRUE(wait_until([&] {
    host_line = run({"/usr/bin/pgrep", "-P", std::to_string(interpreter), "-x", "sleep"}).out;
    return !host_line.empty();
  }));
  EXPECT_TRUE(emulator_runs());
  ::kill(interpreter, SIGKILL);
  EXPECT_TRUE(wait_until([&] { return !emulator_runs(); }));
  ::kill(std::atoi(host_line.c_str()), SIGKILL);
}

}  // namespace
}  // namespace kel::testing
