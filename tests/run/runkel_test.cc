// The run program as a real process: recorded command lines, its failures, and a real run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/recording_interpreter.h"
#include "tests/support/temp_machine.h"

namespace kel::testing {
namespace {

using Commands = std::vector<std::string>;

// Erases the request file when asked, as the real interpreter would; runs nothing else.
const std::string kErasingInterpreter =
    "case \"$1\" in '/C erase runkel.dat') rm -f RUNKEL.DAT ;; esac";

// As the controller leaves it: \KEL current on C, and the program folder C:\KEEP.
struct RunkelMachine {
  explicit RunkelMachine(const std::string& interpreter_body = kErasingInterpreter)
      : interpreter(machine, interpreter_body) {
    make_folder(keep());
    EXPECT_EQ(machine.open()->change_directory("C:\\KEL"), DosError::none);
  }

  std::string home() const { return machine.drive_c() + "/KEL"; }
  std::string keep() const { return machine.drive_c() + "/KEEP"; }
  std::string request() const { return home() + "/RUNKEL.DAT"; }

  ProcessOutput run_runkel(const std::string& comspec = RecordingInterpreter::kComspec) const {
    return run({program("runkel")}, "", {{"COMSPEC", comspec}});
  }
  std::string current() const { return run({program("kel"), "pwd"}).out; }

  TempMachine machine;
  RecordingInterpreter interpreter;
};

struct RequestCase {
  const char* what;
  std::string request;
  Commands commands;
};

void PrintTo(const RequestCase& row, std::ostream* out) { *out << row.what; }

class RunkelRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RunkelRequestTest, ErasesTheRequestThenUnpacksRunsAndErasesTheProgram) {
  RunkelMachine kel;
  write_file(kel.request(), GetParam().request);

  ProcessOutput output = kel.run_runkel();

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(kel.interpreter.commands(), GetParam().commands);
  // The erase runs where the program started, the rest in the program folder.
  EXPECT_EQ(kel.interpreter.folders(),
            (Commands{real_folder(kel.home()), real_folder(kel.keep()), real_folder(kel.keep()),
                      real_folder(kel.keep())}));
  EXPECT_FALSE(file_exists(kel.request()));
  EXPECT_EQ(kel.current(), "C:\\KEEP\n");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RunkelRequestTest,
    ::testing::Values(RequestCase{"worked example",
                                  "C:\\KEEP,ABCD.Z\r\n",
                                  {"/C erase runkel.dat", "/C pkunzip ABCD.Z", "/C ABCD.exe",
                                   "/C erase ABCD.exe"}},
                      RequestCase{"two lines",
                                  "C:\\KEEP\r\nABCD.Z\r\n",
                                  {"/C erase runkel.dat", "/C pkunzip ABCD.Z", "/C ABCD.exe",
                                   "/C erase ABCD.exe"}},
                      RequestCase{
                          "one character: an empty program name",
                          "C:\\KEEP,Z\r\n",
                          {"/C erase runkel.dat", "/C pkunzip Z", "/C exe", "/C erase exe"}},
                      RequestCase{"a blank reaches the unpacker and stays in the program name",
                                  "C:\\KEEP,-o ABCD.Z\r\n",
                                  {"/C erase runkel.dat", "/C pkunzip -o ABCD.Z", "/C -o ABCD.exe",
                                   "/C erase -o ABCD.exe"}}));

TEST(Runkel, ArchiveNameOf116CharactersIsRun) {
  RunkelMachine kel;
  std::string name = std::string(114, 'A') + ".Z";
  write_file(kel.request(), "C:\\KEEP," + name + "\r\n");

  EXPECT_EQ(kel.run_runkel().status, 0);
  ASSERT_EQ(kel.interpreter.commands().size(), 4u);
  EXPECT_EQ(kel.interpreter.commands()[1], "/C pkunzip " + name);
  EXPECT_EQ(kel.interpreter.commands()[1].size(), 3u + 124u);
}

// Only that drive's current directory changes; the commands run where C: stands.
TEST(Runkel, ProgramDirectoryOnAnotherDrive) {
  RunkelMachine kel;
  make_folder(kel.machine.mount('D') + "/KEEP");
  write_file(kel.request(), "D:\\KEEP,ABCD.Z\r\n");

  EXPECT_EQ(kel.run_runkel().status, 0);
  EXPECT_EQ(kel.interpreter.commands().size(), 4u);
  EXPECT_EQ(kel.interpreter.folders(), Commands(4, real_folder(kel.home())));
  EXPECT_EQ(kel.current(), "C:\\KEL\n");
  EXPECT_EQ(*kel.machine.open()->current_directory('D'), "\\KEEP");
}

struct FailureRow {
  const char* what;
  std::optional<std::string> request;  // none: no request file at all
  int number;
  const char* message;
  Commands commands;    // what ran before the failure
  bool request_kept;    // whether runkel.dat is still there
  const char* current;  // the current drive and directory afterwards
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.what; }

class RunkelFailureTest : public ::testing::TestWithParam<FailureRow> {};

TEST_P(RunkelFailureTest, EndsThroughTheFailureReport) {
  const FailureRow& row = GetParam();
  RunkelMachine kel;
  if (row.request) write_file(kel.request(), *row.request);

  ProcessOutput output = kel.run_runkel();

  EXPECT_EQ(output.status, row.number);
  EXPECT_NE(output.out.find(std::string("\r\n") + row.message + " in module RUNKEL   at address "),
            std::string::npos)
      << output.out;
  EXPECT_EQ(kel.interpreter.commands(), row.commands);
  EXPECT_EQ(file_exists(kel.request()), row.request_kept);
  EXPECT_EQ(kel.current(), std::string(row.current) + "\n");
}

const Commands kErased = {"/C erase runkel.dat"};

INSTANTIATE_TEST_SUITE_P(
    Failures, RunkelFailureTest,
    ::testing::Values(
        FailureRow{"no request file", std::nullopt, 53, "File not found", {}, false, "C:\\KEL"},
        FailureRow{"empty request file", "", 62, "Input past end of file", {}, true, "C:\\KEL"},
        FailureRow{"only the directory",
                   "C:\\KEEP\r\n",
                   62,
                   "Input past end of file",
                   {},
                   true,
                   "C:\\KEL"},
        FailureRow{"empty archive name", "C:\\KEEP,\r\n", 5, "Illegal function call", kErased,
                   false, "C:\\KEEP"},
        FailureRow{"program directory does not exist", "C:\\NOPE,ABCD.Z\r\n", 76, "Path not found",
                   kErased, false, "C:\\KEL"},
        FailureRow{"archive name of 117 characters", "C:\\KEEP," + std::string(115, 'A') + ".Z\r\n",
                   5, "Illegal function call", kErased, false, "C:\\KEEP"},
        FailureRow{"redirection inside the archive name", "C:\\KEEP,ABCD.Z>X.DAT\r\n", 64,
                   "Bad file name", kErased, false, "C:\\KEEP"}));

// The real interpreter and unpacker: the program out of the archive runs in the program folder
// and is erased afterwards; the other files stay.
TEST(RunkelEndToEnd, RunsTheUnpackedProgramAndErasesIt) {
  if (!file_exists(program("kelcmd")) || !file_exists(program("pkunzip"))) {
    GTEST_SKIP() << "needs the interpreter and the unpacker";
  }
  if (!file_exists("/usr/bin/zip")) GTEST_SKIP() << "needs the zip tool";
  RunkelMachine kel;
  std::string source = kel.machine.folder() + "/source";
  make_folder(source);
  write_file(source + "/ABCD.EXE", "#!/bin/sh\necho ran > RAN.TXT\n");
  ::chmod((source + "/ABCD.EXE").c_str(), 0755);
  write_file(source + "/DATA.TXT", "data\r\n");
  ProcessOutput zipped = run({"/usr/bin/zip", "-q", "-j", kel.keep() + "/ABCD.Z",
                              source + "/ABCD.EXE", source + "/DATA.TXT"});
  ASSERT_EQ(zipped.status, 0) << zipped.err;
  write_file(kel.request(), "C:\\KEEP,ABCD.Z\r\n");

  ProcessOutput output = kel.run_runkel("C:\\COMMAND.COM");

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_TRUE(file_exists(kel.keep() + "/RAN.TXT")) << output.out << output.err;
  EXPECT_FALSE(file_exists(kel.keep() + "/ABCD.EXE"));
  EXPECT_EQ(read_file(kel.keep() + "/DATA.TXT"), "data\r\n");
  EXPECT_FALSE(file_exists(kel.request()));
  EXPECT_EQ(kel.current(), "C:\\KEEP\n");
}

}  // namespace
}  // namespace kel::testing
