// The prompt and the break key on a real terminal, through tmux.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/command/command_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

TEST(PromptOnTerminal, ShowsTypedLinesOnceAndOutlivesCtrlC) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  CommandMachine machine;
  machine.make_directory("\\SRC");
  const std::string status_file = machine.machine().folder() + "/status";
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) + " " +
                              shell_quoted(program("kelcmd")) + "; echo $? > " +
                              shell_quoted(status_file) + "; sleep 60";
  TerminalSession terminal(command, 80, 25);
  ASSERT_TRUE(terminal.started());
  auto shows = [&](const std::string& text) { return terminal.wait_for(text); };

  ASSERT_TRUE(shows("C:\\KEL>")) << terminal.screen();
  terminal.send_keys({"cd\\src", "Enter"});
  ASSERT_TRUE(shows("C:\\SRC>")) << terminal.screen();
  terminal.send_keys({"echo lost", "C-c"});
  terminal.send_keys({"echo kept", "Enter"});
  ASSERT_TRUE(shows("kept\n")) << terminal.screen();

  std::vector<std::string> rows = terminal.rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], "C:\\KEL>cd\\src");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2].rfind("C:\\SRC>", 0), 0u) << rows[2];
  // The line cut short by Ctrl-C never ran.
  EXPECT_EQ(terminal.screen().find("\nlost"), std::string::npos) << terminal.screen();

  terminal.send_keys({"exit", "Enter"});
  ASSERT_TRUE(wait_until([&] { return holds_a_line(status_file); }));
  EXPECT_EQ(read_file(status_file), "0\n");
  EXPECT_EQ(machine.current_directory(), "C:\\SRC");
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Ctrl-C stops a batch file that loops for ever between its lines, and one waiting at PAUSE,
// with DOS's question: N goes on, Y ends every batch file and the prompt comes back.
TEST(BreakOnTerminal, AsksToTerminateTheBatchJob) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  CommandMachine machine;
  machine.write("\\KEL\\LOOP.BAT", "@echo off\r\necho looping\r\n:again\r\ngoto again\r\n");
  machine.write("\\KEL\\OUTER.BAT", "@echo off\r\ncall wait\r\necho outer goes on\r\n");
  machine.write("\\KEL\\WAIT.BAT", "@echo off\r\npause\r\necho after pause\r\n");
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) + " " +
                              shell_quoted(program("kelcmd")) + "; echo ended $?; sleep 60";
  TerminalSession terminal(command, 80, 25);
  ASSERT_TRUE(terminal.started());
  const std::string question = "Terminate batch job (Y/N)?";
  auto asked = [&](std::size_t times) {
    return wait_until([&] { return count_of(terminal.screen(), question) >= times; });
  };

  ASSERT_TRUE(terminal.wait_for("C:\\KEL>")) << terminal.screen();
  terminal.send_keys({"loop", "Enter"});
  ASSERT_TRUE(terminal.wait_for("looping")) << terminal.screen();
  terminal.send_keys({"C-c"});
  ASSERT_TRUE(asked(1)) << terminal.screen();
  terminal.send_keys({"n"});
  // Once N is taken, the batch file goes on: the next break asks again, with no prompt between.
  ASSERT_TRUE(terminal.wait_for(question + " n\n")) << terminal.screen();
  terminal.send_keys({"C-c"});
  ASSERT_TRUE(asked(2)) << terminal.screen();
  EXPECT_EQ(count_of(terminal.screen(), "C:\\KEL>"), 1u) << terminal.screen();
  terminal.send_keys({"y"});
  ASSERT_TRUE(wait_until([&] { return count_of(terminal.screen(), "C:\\KEL>") == 2; }))
      << terminal.screen();
  // The terminal echoes ^C itself, racing the question, so only its count is sure.
  EXPECT_NE(terminal.screen().find(question + " y\n"), std::string::npos) << terminal.screen();
  EXPECT_EQ(count_of(terminal.screen(), "^C"), 2u) << terminal.screen();

  // At PAUSE the key is a keystroke; Y ends the CALLer as well.
  terminal.send_keys({"outer", "Enter"});
  ASSERT_TRUE(terminal.wait_for("Press any key to continue . . .")) << terminal.screen();
  terminal.send_keys({"C-c"});
  ASSERT_TRUE(asked(3)) << terminal.screen();
  terminal.send_keys({"n"});
  ASSERT_TRUE(terminal.wait_for("after pause")) << terminal.screen();
  ASSERT_TRUE(terminal.wait_for("outer goes on")) << terminal.screen();
  terminal.send_keys({"outer", "Enter"});
  ASSERT_TRUE(wait_until([&] {
    return count_of(terminal.screen(), "Press any key to continue . . .") == 2;
  })) << terminal.screen();
  terminal.send_keys({"C-c"});
  ASSERT_TRUE(asked(4)) << terminal.screen();
  terminal.send_keys({"y"});
  ASSERT_TRUE(wait_until([&] { return count_of(terminal.screen(), "C:\\KEL>") == 4; }))
      << terminal.screen();
  EXPECT_EQ(count_of(terminal.screen(), "outer goes on"), 1u) << terminal.screen();

  // The prompt itself still outlives the key, and the interpreter ends normally.
  terminal.send_keys({"C-c", "exit", "Enter"});
  ASSERT_TRUE(terminal.wait_for("ended 0")) << terminal.screen();
}

// Started with /C, as the suite starts it, the interpreter ends after Y.
TEST(BreakOnTerminal, EndsABatchRunWithTheStartSwitch) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  CommandMachine machine;
  machine.write("\\KEL\\LOOP.BAT", "@echo off\r\necho looping\r\n:again\r\ngoto again\r\n");
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) + " " +
                              shell_quoted(program("kelcmd")) + " '/C loop'; echo ended; sleep 60";
  TerminalSession terminal(command, 80, 25);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("looping")) << terminal.screen();
  terminal.send_keys({"C-c"});
  ASSERT_TRUE(terminal.wait_for("Terminate batch job (Y/N)?")) << terminal.screen();
  terminal.send_keys({"y"});
  ASSERT_TRUE(terminal.wait_for("ended")) << terminal.screen();
}

}  // namespace
}  // namespace kel::testing

namespace kel::testing {
namespace {

// CHOICE takes a key typed on the terminal, rings at one it does not offer, and takes its
// default when the time is up; CON is the terminal even when the output goes into a file.
TEST(ChoiceOnTerminal, TakesATypedKeyAndItsDefault) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  CommandMachine machine;
  machine.write("\\KEL\\MENU.BAT",
                "@echo off\r\necho on the screen> CON\r\nchoice /c:abc Pick\r\n"
                "if errorlevel 3 echo picked c\r\nchoice /c:yn /t:n,1 Wait\r\n"
                "if errorlevel 2 echo took n\r\n");
  const std::string out_file = machine.machine().folder() + "/out";
  const std::string status_file = machine.machine().folder() + "/status";
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) + " " +
                              shell_quoted(program("kelcmd")) + " /C menu > " +
                              shell_quoted(out_file) + "; echo $? > " + shell_quoted(status_file) +
                              "; sleep 60";
  TerminalSession terminal(command, 80, 25);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("on the screen")) << terminal.screen();
  ASSERT_TRUE(wait_until([&] { return read_file(out_file).find("Pick") != std::string::npos; }));
  terminal.send_keys({"x", "c"});
  ASSERT_TRUE(wait_until([&] { return holds_a_line(status_file); }));
  EXPECT_EQ(read_file(out_file), "Pick [A,B,C]?\aC\r\npicked c\r\nWait [Y,N]?N\r\ntook n\r\n");
  EXPECT_EQ(read_file(status_file), "0\n");
}

}  // namespace
}  // namespace kel::testing

namespace kel::testing {
namespace {

// The break key stops the command of a pipeline that runs; the rest do not run, and its file
// is gone.
TEST(PipeOnTerminal, TheBreakKeyLeavesNoFileBehind) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  CommandMachine machine;
  machine.write("\\KEL\\SLEEPER.COM", "#!/bin/sh\necho started\nsleep 30\n");
  machine.write("\\KEL\\UPPER.COM", "#!/bin/sh\ntr a-z A-Z\n");
  for (const char* name : {"\\KEL\\SLEEPER.COM", "\\KEL\\UPPER.COM"}) {
    ::chmod(machine.host(name).c_str(), 0755);
  }
  const std::string status_file = machine.machine().folder() + "/status";
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) + " " +
                              shell_quoted(program("kelcmd")) +
                              " /C 'sleeper | upper'; echo $? > " + shell_quoted(status_file) +
                              "; sleep 60";
  TerminalSession terminal(command, 80, 25);
  ASSERT_TRUE(terminal.started());
  // The left side runs once what it writes is in the pipe's file.
  ASSERT_TRUE(wait_until([&] {
    return machine.exists("\\KPIPE1.TMP") &&
           machine.read("\\KPIPE1.TMP").find("started") != std::string::npos;
  }));
  terminal.send_keys({"C-c"});
  ASSERT_TRUE(wait_until([&] { return holds_a_line(status_file); })) << terminal.screen();
  EXPECT_EQ(read_file(status_file), "130\n");
  EXPECT_FALSE(machine.exists("\\KPIPE1.TMP"));
  // The right side, which would have shown what the left wrote, never ran.
  EXPECT_EQ(terminal.screen().find("STARTED"), std::string::npos) << terminal.screen();
}

}  // namespace
}  // namespace kel::testing
