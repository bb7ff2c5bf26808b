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

namespace kel::testing {
namespace {

const char* const kTmux = "/usr/bin/tmux";

class Terminal {
 public:
  Terminal() : socket_("kel-kelcom-" + std::to_string(::getpid())) {}
  ~Terminal() { tmux({"kill-server"}); }

  ProcessOutput tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {kTmux, "-L", socket_});
    return run(arguments);
  }
  std::vector<std::string> rows() const {
    std::istringstream pane(tmux({"capture-pane", "-p", "-t", "kelcom"}).out);
    std::vector<std::string> rows;
    for (std::string row; std::getline(pane, row);) rows.push_back(row);
    return rows;
  }
  // Row r (from 1) as it shows, or empty when the pane has fewer rows.
  std::string row(std::size_t r) const {
    std::vector<std::string> all = rows();
    return r <= all.size() ? all[r - 1] : std::string();
  }

 private:
  std::string socket_;
};

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

template <typename Condition>
bool wait_for(Condition condition) {
  for (int tries = 0; tries < 100; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(KelcomTerminal, DirectoryFailureStandsOverTheEarlierScreenAndWaitsForAKey) {
  if (!file_exists(kTmux)) GTEST_SKIP() << "tmux is not installed";
  KelcomMachine machine;
  // An interpreter that shows each command line it is given, so the screen has earlier output.
  machine.write("\\SHOW.SH", "#!/bin/sh\nprintf 'ran %s\\n' \"$1\"\n");
  ::chmod(machine.host("\\SHOW.SH").c_str(), 0755);
  machine.write("\\KEL\\KELCOM.DAT", "copy,C:\\MISSING\r\n");
  const std::string status_file = machine.machine().folder() + "/status";
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) +
                              " COMSPEC='C:\\SHOW.SH' " + shell_quoted(program("kelcom")) +
                              "; echo $? > " + shell_quoted(status_file) + "; sleep 60";

  Terminal terminal;
  ProcessOutput started =
      terminal.tmux({"new-session", "-d", "-s", "kelcom", "-x", "100", "-y", "30", command});
  ASSERT_EQ(started.status, 0) << started.err;

  const std::string message =
      "No such directory exists or you are trying to cross drives, a no no.";
  const std::string prompt = "Press any key to continue";
  ASSERT_TRUE(wait_for([&] { return terminal.row(12).find(prompt) != std::string::npos; }))
      << terminal.tmux({"capture-pane", "-p", "-t", "kelcom"}).out;
  EXPECT_EQ(terminal.row(1).rfind("ran /C erase kelcom.dat", 0), 0u) << terminal.row(1);
  EXPECT_EQ(terminal.row(10).substr(0, 6 + message.size()), std::string(6, ' ') + message);
  EXPECT_EQ(terminal.row(12).substr(0, 27 + prompt.size()), std::string(27, ' ') + prompt);

  // Still waiting: no status yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(file_exists(status_file));

  terminal.tmux({"send-keys", "-t", "kelcom", "x"});
  ASSERT_TRUE(wait_for([&] {
    return file_exists(status_file) && read_file(status_file).find('\n') != std::string::npos;
  }));
  EXPECT_EQ(read_file(status_file), "76\n");
}

}  // namespace
}  // namespace kel::testing
