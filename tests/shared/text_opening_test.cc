// Opening the numbered text files: malformed and well-formed names in every mode, the host's
// refusals, numbers and paths in use, no handle left and a running program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/owned_fd.h"
#include "shared/failure.h"
#include "shared/text_files.h"
#include "tests/shared/scripted_platform.h"
#include "tests/support/temp_machine.h"

extern char** environ;

namespace kel::testing {
namespace {

constexpr FileMode kModes[] = {FileMode::read, FileMode::write_anew, FileMode::append};

class Opening : public ::testing::Test {
 protected:
  std::string host(const std::string& name) { return machine_.drive_c() + "/" + name; }

  // The failures of opening the name in the three modes, 0 where it opens.
  std::vector<int> failures_opening(const std::string& name) {
    std::vector<int> failures;
    for (FileMode mode : kModes) {
      failures.push_back(failure_of([&] { files_.open_text_file(name, 1, mode); }));
      EXPECT_NO_THROW(files_.close_all_files());
    }
    return failures;
  }

  TempMachine machine_;
  std::unique_ptr<HostPlatform> platform_ = machine_.open();
  TextFiles files_{*platform_};
};

TEST_F(Opening, RefusesMalformedNamesInEveryMode) {
  std::vector<std::string> bad = {
      "A*.DAT",
      "A?.DAT",
      "A\x01.DAT",
      "A\"B",
      "A+B",
      "A,B",
      "AB:C",
      "C:A:B",
      "A;B",
      "A<B",
      "A=B",
      "A>B",
      "A[B",
      "A]B",
      "A|B",
      "A.B.C",
      "KEL\\A..B",
      "..\\X",
      "\\..\\X",
      "KEL\\..\\..\\X",
      "\\" + std::string(60, 'D') + "\\" + std::string(66, 'F')};  // 130 with the drive
  for (const std::string& name : bad) {
    EXPECT_EQ(failures_opening(name), (std::vector<int>{64, 64, 64})) << name;
  }
  EXPECT_EQ(failures_opening(""), (std::vector<int>{52, 52, 52}));
  EXPECT_EQ(failures_opening("Q:X.DAT"), (std::vector<int>{68, 68, 68}));
  EXPECT_EQ(failures_opening("Q:\\X.DAT"), (std::vector<int>{68, 68, 68}));
}

TEST_F(Opening, NamesThatAreWellFormed) {
  write_file(host("KEL/A.DAT"), "a\r\n");
  for (const std::string& name :
       std::vector<std::string>{"C:\\KEL\\A.DAT", "c:kel\\a.dat", "/KEL/A.DAT", "KEL\\.\\A.DAT",
                                "KEL\\..\\KEL\\A.DAT", "C:\\KEL\\" + std::string(119, 'N')}) {
    int failure = failure_of([&] { files_.open_text_file(name, 1, FileMode::append); });
    EXPECT_EQ(failure, 0) << name;
    files_.close_all_files();
  }
}

TEST_F(Opening, RefusalsOfTheHost) {
  write_file(host("RO.DAT"), "x\r\n");
  ::chmod(host("RO.DAT").c_str(), 0444);
  make_folder(host("SUB"));
  EXPECT_EQ(failures_opening("MISSING.DAT"), (std::vector<int>{53, 0, 0}));
  EXPECT_EQ(failures_opening("NODIR\\X.DAT"), (std::vector<int>{76, 76, 76}));
  EXPECT_EQ(failures_opening("RO.DAT\\X.DAT"), (std::vector<int>{76, 76, 76}));
  EXPECT_EQ(failures_opening("RO.DAT"), (std::vector<int>{0, 75, 75}));
  EXPECT_EQ(failures_opening("SUB"), (std::vector<int>{75, 75, 75}));
  EXPECT_EQ(read_file(host("RO.DAT")), "x\r\n");
}

TEST_F(Opening, ANumberOrAPathAlreadyInUse) {
  write_file(host("T.DAT"), "x\r\n");
  files_.open_text_file("T.DAT", 1, FileMode::read);
  EXPECT_EQ(failure_of([&] { files_.open_text_file("OTHER.DAT", 1, FileMode::write_anew); }), 55);
  EXPECT_EQ(failure_of([&] { files_.open_text_file("T.DAT", 0, FileMode::read); }), 52);
  EXPECT_EQ(failure_of([&] { files_.open_text_file("T.DAT", 256, FileMode::read); }), 52);
  // Reading the same file twice is allowed; writing it while it is open is not.
  EXPECT_EQ(failure_of([&] { files_.open_text_file("t.dat", 2, FileMode::read); }), 0);
  EXPECT_EQ(failure_of([&] { files_.open_text_file("\\T.DAT", 3, FileMode::write_anew); }), 55);
  EXPECT_EQ(failure_of([&] { files_.open_text_file("C:T.DAT", 3, FileMode::append); }), 55);
  EXPECT_EQ(failure_of([&] { files_.open_text_file("T2.DAT", 255, FileMode::append); }), 0);
  files_.close_all_files();
  EXPECT_EQ(read_file(host("T.DAT")), "x\r\n");
  EXPECT_EQ(failure_of([&] { files_.open_text_file("T.DAT", 1, FileMode::write_anew); }), 0);
}

TEST_F(Opening, NoHandleLeft) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own checks need file handles and fail falsely when none is left.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  write_file(host("T.DAT"), "x\r\n");
  struct rlimit saved;
  ::getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit limited = saved;
  limited.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
  std::vector<OwnedFd> filler;
  for (OwnedFd fd; (fd = OwnedFd(::open("/dev/null", O_RDONLY | O_CLOEXEC))).valid();) {
    filler.push_back(std::move(fd));
  }
  std::vector<int> failures = failures_opening("T.DAT");
  int creating = failure_of([&] { files_.open_text_file("NEW.DAT", 1, FileMode::write_anew); });
  filler.clear();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(failures, (std::vector<int>{53, 67, 75}));
  EXPECT_EQ(creating, 67);
}

TEST_F(Opening, ARunningProgramIsASharingConflict) {
  std::string program = host("BUSY.EXE");
  write_file(program, "#!/bin/sh\nsleep 30\n");
  ::chmod(program.c_str(), 0755);
  // A copy of a host program, so that writing it meets the "text busy" refusal.
  std::string sleeper = host("SLEEP.EXE");
  write_file(sleeper, read_file("/bin/sleep"));
  ::chmod(sleeper.c_str(), 0755);
  pid_t child;
  std::error_code ignored;
  char* argv[] = {const_cast<char*>(sleeper.c_str()), const_cast<char*>("30"), nullptr};
  ASSERT_EQ(::posix_spawn(&child, sleeper.c_str(), nullptr, nullptr, argv, environ), 0);
  // The copy is busy once the child runs it.
  std::string image = "/proc/" + std::to_string(child) + "/exe";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::read_symlink(image, ignored) == sleeper; }));
  std::vector<int> failures = failures_opening("SLEEP.EXE");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(failures, (std::vector<int>{0, 70, 70}));
}

TEST(OpeningFailure, KeepsTheRefusalThatCausedItNamingTheFile) {
  TempMachine machine;
  auto platform = machine.open();
  TextFiles files(*platform);
  try {
    files.open_text_file("\\NOPE\\T.DAT", 1, FileMode::read);
    FAIL() << "opened a file in a directory that does not exist";
  } catch (const Failure& failed) {
    EXPECT_EQ(failed.number(), failure::path_not_found);
    EXPECT_EQ(failed.message(), "Path not found");  // the report's words stay as they are
    EXPECT_EQ(failed.cause().code(), DosError::path_not_found);
    EXPECT_NE(failed.cause().message().find("\\NOPE\\T.DAT"), std::string::npos)
        << failed.cause().message();
  }
}

}  // namespace
}  // namespace kel::testing
