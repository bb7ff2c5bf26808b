// A pipe's files when the interpreter is ended from outside (SIGTERM, SIGHUP) while a command of
// the pipe runs: they go, as on the break key, and the signal still ends the interpreter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/command/command_machine.h"
#include "tests/support/temp_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

std::vector<std::string> pipe_files_in(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("KPIPE")) found.push_back(name);
  }
  return found;
}

TEST(PipeEndedBySignal, LeavesNoFileAndEndsWithTheSignal) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    std::string what = strsignal(signal_number);
    CommandMachine machine;
    machine.write_program("\\KEL\\SLOW.COM", "echo started\nexec sleep 5\n");
    machine.write_program("\\KEL\\UPPER.COM", "tr a-z A-Z\n");
    std::string interpreter_path = program("kelcmd");
    std::string line = "/C slow | upper";
    int nothing = ::open("/dev/null", O_RDWR);
    pid_t interpreter = ::fork();
    if (interpreter == 0) {
      ::signal(signal_number, SIG_DFL);
      ::dup2(nothing, 0);
      ::dup2(nothing, 1);
      ::dup2(nothing, 2);
      char* argv[] = {interpreter_path.data(), line.data(), nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    ::close(nothing);
    ASSERT_GT(interpreter, 0);
    std::string sleeper;
    EXPECT_TRUE(wait_until([&] {
      sleeper = run({"/usr/bin/pgrep", "-P", std::to_string(interpreter), "-x", "sleep"}).out;
      return !sleeper.empty();
    })) << what;
    // The first command writes into the pipe's file in the root while it runs.
    EXPECT_EQ(pipe_files_in(machine.host("\\")), std::vector<std::string>{"KPIPE1.TMP"}) << what;

    ::kill(interpreter, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(interpreter, &status, 0), interpreter);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << what << " " << status;
    EXPECT_EQ(pipe_files_in(machine.host("\\")), std::vector<std::string>{}) << what;
    if (!sleeper.empty()) ::kill(std::atoi(sleeper.c_str()), SIGKILL);
  }
}

}  // namespace
}  // namespace kel::testing
