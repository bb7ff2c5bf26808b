// The machine's state file across processes: a change in force for the next process, a damaged
// file named and never reset, and readers that never see half a state.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/machine_state.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

testing::ProcessOutput kel(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {testing::program("kel")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing::run(argv);
}

TEST(MachineState, AChangeByOneProcessIsInForceForTheNext) {
  TempMachine machine;
  testing::make_folder(machine.drive_c() + "/Games");
  std::string drive_d = machine.mount('D');
  testing::make_folder(drive_d + "/work");

  EXPECT_EQ(kel({"pwd"}).out, "C:\\\n");
  EXPECT_EQ(kel({"cd", "\\games"}).status, 0);
  EXPECT_EQ(kel({"pwd"}).out, "C:\\GAMES\n");
  // A path on another drive changes that drive's directory only, never the current drive...
  std::unique_ptr<HostPlatform> platform = machine.open();
  ASSERT_EQ(platform->change_directory("D:\\WORK"), DosError::none);
  EXPECT_EQ(kel({"pwd"}).out, "C:\\GAMES\n");
  // ...but kel cd with a drive makes that drive current too.
  EXPECT_EQ(kel({"cd", "D:"}).status, 0);
  EXPECT_EQ(kel({"pwd"}).out, "D:\\WORK\n");
  EXPECT_EQ(kel({"cd", "c:\\kel"}).status, 0);
  EXPECT_EQ(kel({"pwd"}).out, "C:\\KEL\n");
  ASSERT_EQ(platform->reload_state(), DosError::none);
  EXPECT_EQ(platform->current_drive(), 'C');
  EXPECT_EQ(*platform->current_directory('D'), "\\WORK");
}

TEST(MachineState, VerbsRefuseWhatDoesNotExist) {
  TempMachine machine;
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"cd", "\\nowhere"}, "directory does not exist"},
      {{"cd", "Q:\\"}, "drive does not exist"},
      {{"where", "Q:\\X"}, "drive does not exist"},
      {{"mount", "D", "/no/such/folder"}, "cannot use"},
      {{"init", machine.folder()}, "exists already"},
      {{"frobnicate"}, "unknown verb"},
  };
  for (const Case& c : cases) {
    testing::ProcessOutput output = kel(c.arguments);
    EXPECT_NE(output.status, 0) << c.arguments[0];
    EXPECT_NE(output.err.find(c.message), std::string::npos) << output.err;
  }
  EXPECT_EQ(kel({"pwd"}).out, "C:\\\n");
  EXPECT_EQ(kel({"where", "\\kel\\a.dat"}).out, machine.drive_c() + "/KEL/A.DAT\n");
  EXPECT_EQ(kel({"cd", "--help"}).status, 0);

  testing::ProcessOutput none = testing::run({testing::program("kel"), "pwd"}, "",
                                             {{"KEL_MACHINE", machine.folder() + "/none"}});
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.err.find("no machine at"), std::string::npos);
}

TEST(MachineState, ADamagedStateFileIsNamedAndNeverReset) {
  TempMachine machine;
  std::string state = machine.folder() + "/state";
  testing::write_file(state, "kel-machine\t1\ncurrent\tC\ngarbage\n");
  testing::ProcessOutput output = kel({"pwd"});
  EXPECT_NE(output.status, 0);
  EXPECT_NE(output.err.find(state), std::string::npos) << output.err;
  EXPECT_NE(output.err.find("damaged"), std::string::npos) << output.err;
  EXPECT_NE(kel({"cd", "\\KEL"}).status, 0);
  EXPECT_EQ(testing::read_file(state), "kel-machine\t1\ncurrent\tC\ngarbage\n");
}

TEST(MachineState, NoChangeOfDirectoryGoesDeeperThanDosKeeps) {
  TempMachine machine;
  std::string deep = std::string(40, 'A') + "/" + std::string(30, 'B');
  std::filesystem::create_directories(machine.drive_c() + "/" + deep);
  std::unique_ptr<HostPlatform> platform = machine.open();
  EXPECT_EQ(platform->change_directory("\\" + std::string(40, 'A')), DosError::none);
  EXPECT_EQ(platform->change_directory(std::string(30, 'B')), DosError::path_not_found);
  EXPECT_EQ(kel({"pwd"}).out, "C:\\" + std::string(40, 'A') + "\n");
}

TEST(MachineState, ReadersNeverSeeHalfAState) {
  TempMachine machine;
  testing::make_folder(machine.drive_c() + "/A");
  testing::make_folder(machine.drive_c() +
                       "/BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
  // Two writers take turns changing the state while this process reads it over and over.
  std::vector<pid_t> writers;
  for (const char* target :
       {"\\A", "\\BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"}) {
    pid_t child = ::fork();
    if (child == 0) {
      Result<std::unique_ptr<HostPlatform>> platform = HostPlatform::open(machine.folder());
      // A child that races the parent; its own changes may fail when the state is being replaced.
      for (int i = 0; i < 200 && platform; ++i) (void)(*platform)->change_directory(target);
      ::_exit(0);
    }
    writers.push_back(child);
  }
  MachineStore store(machine.folder());
  int reads = 0;
  for (bool running = true; running; ++reads) {
    Result<MachineState> state = store.load();
    ASSERT_TRUE(state) << state.error().message();
    running = false;
    for (pid_t writer : writers) running |= ::waitpid(writer, nullptr, WNOHANG) == 0;
  }
  for (pid_t writer : writers) ::waitpid(writer, nullptr, 0);
  EXPECT_GT(reads, 0);
  // No temporary file is left beside the state.
  EXPECT_FALSE(testing::file_exists(machine.folder() + "/state.tmp." + std::to_string(writers[0])));
}

TEST(MachineState, ParsesWhatItFormats) {
  MachineState state;
  state.current_drive = 'D';
  state.drives['C'] = Drive{"/m/c", "\\KEL"};
  state.drives['D'] = Drive{"/elsewhere/d", "\\GAMES\\OLD"};
  std::string text = format_machine_state(state, "/m");
  Result<MachineState> back = parse_machine_state(text, "/m");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->current_drive, 'D');
  EXPECT_EQ(back->drives['C'].host_root, "/m/c");
  EXPECT_EQ(back->drives['D'].current_directory, "\\GAMES\\OLD");
  EXPECT_NE(text.find("\tc\n"), std::string::npos);  // kept relative to the machine

  for (const char* bad :
       {"", "not a state\n", "kel-machine\t1\n", "kel-machine\t1\ncurrent\tD\ndrive\tC\t\\\t/c\n",
        "kel-machine\t1\ncurrent\tC\ndrive\tC\tKEL\t/c\n"}) {
    EXPECT_FALSE(parse_machine_state(bad, "/m")) << bad;
  }
  // A current directory longer than DOS keeps is damage, not a place to start from.
  std::string longest = "\\" + std::string(kLongestCurrentDirectory - 1, 'D');
  std::string state_with = "kel-machine\t1\ncurrent\tC\ndrive\tC\t";
  EXPECT_TRUE(parse_machine_state(state_with + longest + "\t/c\n", "/m"));
  Result<MachineState> too_deep = parse_machine_state(state_with + longest + "D\t/c\n", "/m");
  ASSERT_FALSE(too_deep);
  std::string problem = too_deep.error().message();
  EXPECT_NE(problem.find("65 characters long"), std::string::npos) << problem;
}

}  // namespace
}  // namespace kel
