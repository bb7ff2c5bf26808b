// What goes wrong with a DOS program is a failure, never a success and never a hang: damaged
// program files, a missing or crashing emulator, a program that never ends. The machine's state
// stands as it was whenever the program did not end by itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/emulator/dos_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

class DosFailures : public ::testing::Test {
 protected:
  DosMachine machine;
};

TEST_F(DosFailures, DamagedProgramsAreRefusedAndNeverRun) {
  std::string hello = read_file(dos_program_folder() + "/HELLO.EXE");
  std::string random;
  for (int i = 0; i < 2000; ++i) random += static_cast<char>((i * 7919 + 13) % 251);
  // An MZ header that claims 40 pages of a file that holds one.
  std::string cut = hello;
  cut[4] = 40;
  struct Case {
    std::string name;
    std::string bytes;
  };
  for (const Case& c :
       {Case{"RANDOM.EXE", random}, Case{"CUT.EXE", cut}, Case{"TEXT.EXE", "just some text\r\n"},
        Case{"EMPTY.COM", ""}, Case{"HUGE.COM", std::string(70000, '\x90')}}) {
    machine.write("\\KEL\\" + c.name, c.bytes);
    std::string before = machine.state();
    ProcessOutput result = machine.command(c.name);
    EXPECT_NE(result.status, 0) << c.name;
    EXPECT_NE(result.out.find("Cannot run C:\\KEL\\" + c.name), std::string::npos)
        << c.name << ": " << result.out;
    EXPECT_NE(result.err.find(c.name + ": "), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(machine.state(), before) << c.name;
  }
}

TEST_F(DosFailures, AMissingEmulatorIsNamedWithItsPackage) {
  machine.put("TAIL.COM", "\\KEL\\TAIL.COM");
  std::string before = machine.state();
  machine.set_environment("KEL_DOS_EMULATOR", "/nonexistent/dosbox");
  ProcessOutput result = machine.command("TAIL 1");
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.out.find("Cannot run C:\\KEL\\TAIL.COM: file not found"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("install the Debian package dosbox"), std::string::npos) << result.err;
  EXPECT_EQ(machine.state(), before);

  // kel doctor says the same, and that everything is there once it is.
  ProcessOutput missing = run({program("kel"), "doctor"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("install the Debian package dosbox"), std::string::npos)
      << missing.out;
  machine.set_environment("KEL_DOS_EMULATOR", "");
  ProcessOutput found = run({program("kel"), "doctor"});
  EXPECT_EQ(found.status, 0) << found.out;
  EXPECT_NE(found.out.find("run without a window"), std::string::npos) << found.out;
}

TEST_F(DosFailures, AnEmulatorThatCrashesLeavesTheStateAsItWas) {
  machine.put("MOVE.COM", "\\KEL\\MOVE.COM");
  std::string crashing = machine.machine().folder() + "/crashing-emulator";
  write_file(crashing, "#!/bin/sh\nkill -SEGV $$\n");
  ::chmod(crashing.c_str(), 0755);
  machine.set_environment("KEL_DOS_EMULATOR", crashing);
  std::string before = machine.state();
  ProcessOutput result = machine.command("MOVE C:\\");
  EXPECT_EQ(result.status, 128 + 11);
  EXPECT_NE(result.err.find("ended by signal 11"), std::string::npos) << result.err;
  EXPECT_EQ(machine.state(), before);
}

TEST_F(DosFailures, AProgramThatNeverEndsIsStoppedAtItsTimeLimit) {
  machine.put("LOOP.COM", "\\KEL\\LOOP.COM");
  std::string before = machine.state();
  machine.set_environment("KEL_DOS_TIMEOUT", "1");
  ProcessOutput by_environment = machine.command("LOOP");
  EXPECT_EQ(by_environment.status, 255);
  EXPECT_NE(by_environment.err.find("stopped after 1 second"), std::string::npos)
      << by_environment.err;

  // The limit may also come from the program's own settings file beside it.
  machine.set_environment("KEL_DOS_TIMEOUT", "");
  machine.write("\\KEL\\LOOP.CONF", "[kel]\ntimeout=1\n");
  EXPECT_EQ(machine.command("LOOP").status, 255);
  // Or from the machine's settings file.
  ::unlink(machine.host("\\KEL\\LOOP.CONF").c_str());
  write_file(machine.machine().folder() + "/emulator.conf", "[kel]\ntimeout=1\n");
  EXPECT_EQ(machine.command("LOOP").status, 255);
  EXPECT_EQ(machine.state(), before);
}

TEST_F(DosFailures, TheBreakKeyEndsTheProgramAndThePromptGoesOn) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  machine.put("LOOP.COM", "\\KEL\\LOOP.COM");
  machine.put("TAIL.COM", "\\KEL\\TAIL.COM");
  std::string before = machine.state();
  // The emulator's scratch folder under a folder of this test's tells its emulator apart.
  std::string scratch = machine.machine().folder() + "/tmp";
  make_folder(scratch);
  TerminalSession terminal("env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) +
                           " TMPDIR=" + shell_quoted(scratch) + " KEL_HEADLESS=1 " +
                           shell_quoted(program("kelcmd")) + "; sleep 60");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("C:\\KEL>")) << terminal.screen();
  terminal.send_keys({"LOOP", "Enter"});
  // The emulator takes a moment to start; the key must reach the program, not the start.
  ASSERT_TRUE(wait_until([&] { return run({"/usr/bin/pgrep", "-f", scratch}).status == 0; }));
  ::sleep(1);
  terminal.send_keys({"C-c"});
  ASSERT_TRUE(terminal.wait_for("stopped before it ended")) << terminal.screen();
  terminal.send_keys({"TAIL 2", "Enter"});
  EXPECT_TRUE(terminal.wait_for("[ 2]")) << terminal.screen();
  EXPECT_EQ(machine.state(), before);
}

}  // namespace
}  // namespace kel::testing
