// The DOS lines of one interpreter share one emulator: what a program leaves resident is there
// for the next line, the machine the next line finds is the one the host lines left, a line
// that goes wrong ends only its session, and no emulator outlives its interpreter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/emulator/dos_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

class DosSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"TSR.COM", "CHECK.COM", "TAIL.COM", "MEMFREE.COM", "SEE.COM", "MOVE.COM", "WRITE.COM",
          "LOOP.COM", "HARM.COM", "ENVOUT.COM", "FORGE.COM"}) {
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
  machine.write_program("\\KEL\\STOPPED.EXE",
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
    std::string or_said = "";  // what also ends it: the emulator may crash on the launcher's ruin
  };
  for (const Case& c :
       {Case{"F", "freed or wrote over the memory of the launcher"},
        Case{"W", "stopped after 2 seconds", "the DOS emulator was ended by signal"}}) {
    std::string before = machine.state();
    ProcessOutput result = batch("TSR\r\nHARM " + c.harm +
                                 "\r\nIF ERRORLEVEL 1 ECHO failed\r\n"
                                 "CHECK\r\nIF ERRORLEVEL 1 ECHO fresh\r\nTAIL 3\r\n");
    EXPECT_EQ(result.out, "failed\r\nfresh\r\n[ 3]\r\n") << c.harm << "\n" << result.err;
    EXPECT_EQ(result.status, 3) << c.harm;
    EXPECT_TRUE(result.err.find(c.said) != std::string::npos ||
                (!c.or_said.empty() && result.err.find(c.or_said) != std::string::npos))
        << c.harm << "\n"
        << result.err;
    EXPECT_NE(result.err.find("resident by earlier DOS lines are gone"), std::string::npos)
        << c.harm << "\n"
        << result.err;
    EXPECT_EQ(machine.state(), before) << c.harm;
  }
}

// The scratch drive is the program's to write as well: the reports it writes there (one with no
// mark, one with a made-up mark, both saying it exited 42 on drive D:) are passed over with one
// note, the line ends as the program does, and the next line runs as it should. The line's time
// limit holds all the while.
TEST_F(DosSession, AReportTheProgramWroteIsPassedOver) {
  machine.machine().mount('D');
  const std::string note = "a report that was not the launcher's was written and passed over";
  auto notes_in = [&](const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) {
      ++count;
    }
    return count;
  };
  std::string before = machine.state();
  ProcessOutput result = batch(
      "FORGE\r\nIF ERRORLEVEL 42 ECHO forged\r\nIF ERRORLEVEL 7 IF NOT ERRORLEVEL 8 ECHO seven\r\n"
      "CD\r\nTAIL 3\r\n");
  EXPECT_EQ(result.out, "seven\r\nC:\\KEL\r\n[ 3]\r\n") << result.err;
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(notes_in(result.err), 1u) << result.err;
  EXPECT_NE(result.err.find("FORGE.COM: " + note), std::string::npos) << result.err;
  EXPECT_EQ(machine.state(), before);

  machine.set_environment("KEL_DOS_TIMEOUT", "1");
  ProcessOutput limited = batch("FORGE\r\nIF ERRORLEVEL 255 ECHO stopped\r\nTAIL 3\r\n");
  EXPECT_EQ(limited.out, "stopped\r\n[ 3]\r\n") << limited.err;
  EXPECT_NE(limited.err.find("stopped after 1 second"), std::string::npos) << limited.err;
  EXPECT_EQ(notes_in(limited.err), 1u) << limited.err;
  EXPECT_EQ(machine.state(), before);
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

// The folders in a folder, by path.
std::vector<std::string> folders_in(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    found.push_back(entry.path().string());
  }
  return found;
}

// SIGTERM and SIGHUP end the interpreter with that signal as before, but its emulator and its
// scratch folder go first: while a DOS program runs, and between lines with one left resident
// while a host program runs. Another machine's folder beside it stays.
TEST_F(DosSession, AnEndingSignalLeavesNoScratchFolderOfItsOwn) {
  std::string scratch = machine.machine().folder() + "/tmp";
  std::string another = scratch + "/kel-dos-0123456789ab-Other1";
  make_folder(another);
  auto emulator_runs = [&] { return run({"/usr/bin/pgrep", "-f", scratch}).status == 0; };
  struct Case {
    int signal;
    const char* lines;
    bool in_program;  // else in the host line after it
  };
  const Case cases[] = {{SIGTERM, "LOOP\r\n", true},
                        {SIGHUP, "LOOP\r\n", true},
                        {SIGTERM, "TSR\r\nsleep 20\r\n", false},
                        {SIGHUP, "TSR\r\nsleep 20\r\n", false}};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
  environment.push_back("TMPDIR=" + scratch);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string interpreter_path = program("kelcmd");
  for (const Case& c : cases) {
    std::string what = std::string(strsignal(c.signal)) + " " + c.lines;
    machine.write("\\KEL\\GO.BAT", std::string("@echo off\r\n") + c.lines);
    int nothing = ::open("/dev/null", O_RDWR);
    pid_t interpreter = ::fork();
    if (interpreter == 0) {
      ::signal(c.signal, SIG_DFL);
      ::dup2(nothing, 0);
      ::dup2(nothing, 1);
      ::dup2(nothing, 2);
      char* argv[] = {interpreter_path.data(), const_cast<char*>("/C GO"), nullptr};
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    ::close(nothing);
    ASSERT_GT(interpreter, 0);
    std::string host_line;
    bool ready = wait_until([&] {
      if (!c.in_program) {
        host_line = run({"/usr/bin/pgrep", "-P", std::to_string(interpreter), "-x", "sleep"}).out;
        return !host_line.empty();
      }
      // The launcher has taken the request: the program runs.
      for (const std::string& folder : folders_in(scratch)) {
        if (file_exists(folder + "/KELRUN.COM") && !file_exists(folder + "/KELRUN.IN")) {
          return emulator_runs();
        }
      }
      return false;
    });
    EXPECT_TRUE(ready) << what;
    EXPECT_TRUE(emulator_runs()) << what;
    ::kill(interpreter, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(interpreter, &status, 0), interpreter);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << what << status;
    EXPECT_FALSE(emulator_runs()) << what;
    EXPECT_EQ(folders_in(scratch), std::vector<std::string>{another}) << what;
    if (!host_line.empty()) ::kill(std::atoi(host_line.c_str()), SIGKILL);
  }
}

// The hang-up of a closed terminal while the interpreter waits for a key after a DOS line: the
// terminal's modes are put back, and the folder and the emulator still go.
TEST_F(DosSession, AHangUpAtAKeyWaitStillRemovesTheScratchFolder) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  std::string scratch = machine.machine().folder() + "/tmp";
  make_folder(scratch);
  std::string pid_file = machine.machine().folder() + "/interpreter.pid";
  std::string interpreter =
      "echo $$ > " + shell_quoted(pid_file) + "; exec " + shell_quoted(program("kelcmd"));
  TerminalSession terminal("env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) +
                           " TMPDIR=" + shell_quoted(scratch) + " KEL_HEADLESS=1 /bin/sh -c " +
                           shell_quoted(interpreter) + "; echo ended $?; sleep 60");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("C:\\KEL>")) << terminal.screen();
  terminal.send_keys({"TSR", "Enter", "PAUSE", "Enter"});
  ASSERT_TRUE(terminal.wait_for("Press any key")) << terminal.screen();
  EXPECT_EQ(folders_in(scratch).size(), 1u);
  ::kill(std::atoi(read_file(pid_file).c_str()), SIGHUP);
  ASSERT_TRUE(terminal.wait_for("ended 129")) << terminal.screen();
  EXPECT_EQ(folders_in(scratch), std::vector<std::string>{});
  // The emulator's own command line names its settings in the folder.
  EXPECT_NE(run({"/usr/bin/pgrep", "-f", "conf " + scratch + "/"}).status, 0);
}

// Lines typed while a DOS line runs wait their turn at the prompt and run after it.
TEST_F(DosSession, LinesTypedAheadRunAfterTheDosLine) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  machine.put("HELLO.EXE", "\\KEL\\HELLO.EXE");
  TerminalSession terminal("env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) +
                           " KEL_HEADLESS=1 " + shell_quoted(program("kelcmd")));
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("C:\\KEL>")) << terminal.screen();
  terminal.send_keys({"HELLO x", "Enter", "echo typed ahead", "Enter"});
  ASSERT_TRUE(terminal.wait_for("hello from an EXE")) << terminal.screen();
  ASSERT_TRUE(wait_until([&] {
    std::vector<std::string> rows = terminal.rows();
    for (const std::string& row : rows) {
      if (row == "typed ahead" || row.ends_with(">typed ahead")) return true;
    }
    return false;
  })) << terminal.screen();
}

// Without a window, a program that asks for a key gets the one typed in the terminal, through
// the BIOS or DOS's console input; its status is the key.
TEST_F(DosSession, AProgramWithoutAWindowGetsTheKeysTyped) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  machine.put("ASKKEY.COM", "\\KEL\\ASKKEY.COM");
  for (const std::string& how : {std::string(""), std::string(" D")}) {
    TerminalSession terminal("env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) +
                             " KEL_HEADLESS=1 KEL_DOS_TIMEOUT=30 " +
                             shell_quoted(program("kelcmd")) + " /C ASKKEY" + how +
                             "; echo ended $?; sleep 60");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.wait_for("Press any key to begin")) << how << terminal.screen();
    terminal.send_keys({"x"});
    EXPECT_TRUE(terminal.wait_for("ended 120")) << how << terminal.screen();
  }
  // Ended by a signal while it takes the keys, the interpreter gives the terminal its modes back.
  std::string pid_file = machine.machine().folder() + "/interpreter.pid";
  std::string interpreter = "echo $$ > " + shell_quoted(pid_file) + "; exec " +
                            shell_quoted(program("kelcmd")) + " /C ASKKEY";
  TerminalSession terminal("env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) +
                           " KEL_HEADLESS=1 KEL_DOS_TIMEOUT=30 /bin/sh -c " +
                           shell_quoted(interpreter) +
                           "; stty -a | grep -o -- '-*icanon' | sed 's/^/modes /'; sleep 60");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("Press any key to begin")) << terminal.screen();
  ::sleep(1);  // the program asks for its key, and the terminal is its keyboard by then
  ::kill(std::atoi(read_file(pid_file).c_str()), SIGTERM);
  EXPECT_TRUE(terminal.wait_for("modes icanon")) << terminal.screen();
}

}  // namespace
}  // namespace kel::testing
