// The directory-failure message on a real terminal, through tmux.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/maintenance/kelcom_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

TEST(KelcomTerminal, DirectoryFailureStandsOverTheEarlierScreenAndWaitsForAKey) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  KelcomMachine machine;
  // An interpreter that shows each command line it is given, so the screen has earlier output.
  machine.write("\\SHOW.SH", "#!/bin/sh\nprintf 'ran %s\\n' \"$1\"\n");
  ::chmod(machine.host("\\SHOW.SH").c_str(), 0755);
  machine.write("\\KEL\\KELCOM.DAT", "copy,C:\\MISSING\r\n");
  const std::string status_file = machine.machine().folder() + "/status";
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) +
                              " COMSPEC='C:\\SHOW.SH' " + shell_quoted(program("kelcom")) +
                              "; echo $? > " + shell_quoted(status_file) + "; sleep 60";

  TerminalSession terminal(command);
  ASSERT_TRUE(terminal.started());

  const std::string message =
      "No such directory exists or you are trying to cross drives, a no no.";
  const std::string prompt = "Press any key to continue";
  ASSERT_TRUE(wait_until([&] { return terminal.row(12).find(prompt) != std::string::npos; }))
      << terminal.screen();
  EXPECT_EQ(terminal.row(1).rfind("ran /C erase kelcom.dat", 0), 0u) << terminal.row(1);
  EXPECT_EQ(terminal.row(10).substr(0, 6 + message.size()), std::string(6, ' ') + message);
  EXPECT_EQ(terminal.row(12).substr(0, 27 + prompt.size()), std::string(27, ' ') + prompt);

  // Still waiting for the key: no status yet.
  ASSERT_TRUE(terminal.wait_for_key_wait());
  EXPECT_FALSE(file_exists(status_file));

  terminal.send_keys({"x"});
  ASSERT_TRUE(wait_until([&] { return holds_a_line(status_file); }));
  EXPECT_EQ(read_file(status_file), "76\n");
}

}  // namespace
}  // namespace kel::testing
