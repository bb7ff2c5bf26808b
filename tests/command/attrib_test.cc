// ATTRIB on a real machine, and what its attributes do to the other commands: the columns it
// shows, the attributes it sets through the directories, read-only files that ERASE and COPY
// refuse, hidden and system files that DIR and the wildcards pass over, the archive attribute back
// after a write. A table of command lines run one after another -> (output, status, files).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "tests/command/command_machine.h"

namespace kel::testing {
namespace {

// Drives ATTRIB and the commands its attributes affect through whole command lines. Each row gets
// a machine of its own, filled by set_up, and its lines run in order on that machine, so an
// attribute set by one line has to outlast its interpreter to be seen by the next. The joined
// output, the last status and the named files are then compared with the row. A separate test
// reads the errorlevel from inside a batch file.
constexpr std::int64_t kLongAgo = 1000000000;

// \KEL holds A.TXT, B.DAT, the hidden SECRET.DAT and SUB with C.TXT, all of one time long ago,
// so that anything written later has another.
void set_up(CommandMachine& machine) {
  machine.write("\\KEL\\A.TXT", "alpha");
  machine.write("\\KEL\\B.DAT", "bravo");
  machine.write("\\KEL\\SECRET.DAT", "secret");
  machine.make_directory("\\KEL\\SUB");
  machine.write("\\KEL\\SUB\\C.TXT", "charlie");
  std::unique_ptr<HostPlatform> platform = machine.machine().open();
  for (const char* path :
       {"\\KEL\\A.TXT", "\\KEL\\B.DAT", "\\KEL\\SECRET.DAT", "\\KEL\\SUB\\C.TXT"}) {
    // The times are set after the files are written, since a write would stamp them anew.
    // ASSERT_EQ returns on failure, which gtest allows only in a function returning void.
    ASSERT_EQ(platform->set_modified(path, kLongAgo), DosError::none) << path;
  }
  // Hidden alone is given a value; the two attributes left as nullopt are not asked to change. The
  // archive attribute stays on as well, so kShown lists the file with both A and H.
  ASSERT_EQ(platform->set_dos_attributes("\\KEL\\SECRET.DAT", {std::nullopt, true, std::nullopt}),
            DosError::none);
}

struct Row {
  std::string name;
  std::vector<std::string> lines;  // run in turn, each by its own interpreter
  std::string output;              // of all of them together
  // An earlier failure shows only in the output: where DEL and then COPY are refused, the 1
  // expected is COPY's.
  int status = 0;                  // of the last
  std::map<std::string, std::string> files_after = {};
  std::vector<std::string> absent_after = {};
};

// gtest finds this by its argument type and prints the name in place of the row's raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// A stands in column 0, S, H and R in columns 3, 4 and 5, and the path starts at column 11. An
// attribute that is off leaves a blank, so nothing shifts. SUB is absent because ATTRIB without a
// name shows files alone.
const std::string kShown =
    "A          C:\\KEL\\A.TXT\r\n"
    "A          C:\\KEL\\B.DAT\r\n"
    "A   H      C:\\KEL\\SECRET.DAT\r\n";

// The table is built once, on the first call. Rows do not depend on one another, but the lines
// within a row do. A row's name must be unique and free of blanks and punctuation, because it
// becomes part of the gtest name.
const std::vector<Row>& rows() {
  // DirLeavesHiddenAndSystemOut shows how a row is worked out. SECRET.DAT is hidden from the start
  // and the first line makes B.DAT a system file, so DIR /B lists A.TXT and SUB. /A brings back
  // all four names, /AH picks SECRET.DAT, /AS picks B.DAT, and /A-H drops SECRET.DAT but keeps
  // B.DAT. The last line names the hidden file without /A and finds nothing, hence status 1.
  static const std::vector<Row> table = {
      // Showing.
      {"ShowsTheFilesOfTheCurrentDirectoryHiddenOnesToo", {"attrib"}, kShown},
      {"ShowsAPatternThroughTheDirectoriesBelow",
       {"attrib \\*.txt /s"},
       "A          C:\\KEL\\A.TXT\r\nA          C:\\KEL\\SUB\\C.TXT\r\n"},
      {"TakesASwitchGluedToTheName", {"attrib SUB\\*.*/S"}, "A          C:\\KEL\\SUB\\C.TXT\r\n"},
      {"ShowsADirectoryOnlyWhenNamed",
       {"attrib sub", "attrib c:\\kel\\sub\\"},
       "           C:\\KEL\\SUB\r\nA          C:\\KEL\\SUB\\C.TXT\r\n"},
      // Setting.
      {"SetsEveryLetterInItsColumn",
       {"attrib +R +a +S +h a.txt", "attrib a.txt"},
       "A  SHR     C:\\KEL\\A.TXT\r\n"},
      {"ClearsThemGluedTogether",
       {"attrib +r +s a.txt", "attrib -R-A-S-H A.TXT", "attrib -h -a secret.dat", "attrib *.*"},
       "           C:\\KEL\\A.TXT\r\nA          C:\\KEL\\B.DAT\r\n           "
       "C:\\KEL\\SECRET.DAT\r\n"},
      {"SetsEachFileThroughTheDirectories",
       {"attrib +h *.txt /s", "attrib /s"},
       "A   H      C:\\KEL\\A.TXT\r\n"
       "A          C:\\KEL\\B.DAT\r\n"
       "A   H      C:\\KEL\\SECRET.DAT\r\n"
       "A   H      C:\\KEL\\SUB\\C.TXT\r\n"},
      {"HidesADirectoryNamedAlone",
       {"attrib +h sub", "attrib sub", "dir /b"},
       "    H      C:\\KEL\\SUB\r\nA.TXT\r\nB.DAT\r\n"},
      {"LeavesADirectoryWritable",
       {"attrib +r sub"},
       "Cannot make C:\\KEL\\SUB read-only: it is a directory\r\n",
       1},
      // Refusals.
      {"AFileNotFound", {"attrib none.txt"}, "File not found - NONE.TXT\r\n", 1},
      {"APatternNotFoundBelowEither", {"attrib +r *.zip /s"}, "File not found - *.ZIP\r\n", 1},
      {"AMissingDirectory", {"attrib \\none\\*.*"}, "Path not found - \\NONE\\*.*\r\n", 1},
      {"AMissingDrive", {"attrib q:*.*"}, "Invalid drive specification\r\n", 1},
      {"AnUnknownAttribute", {"attrib +x a.txt"}, "Parameter format not correct - +x\r\n", 1},
      {"AnUnknownSwitch", {"attrib a.txt /p"}, "Invalid switch - /p\r\n", 1},
      {"TwoNames", {"attrib a.txt b.dat"}, "Too many parameters - b.dat\r\n", 1},
      // Read-only.
      {"ReadOnlyRefusesEraseAndCopyOnto",
       {"attrib +r a.txt", "del a.txt", "copy b.dat a.txt"},
       "Cannot erase A.TXT: access denied\r\n"
       "Cannot copy B.DAT to a.txt: access denied\r\n0 files copied\r\n",
       1,
       {{"\\KEL\\A.TXT", "alpha"}}},
      {"ReadOnlyClearedAllowsThemAgain",
       {"attrib +r a.txt", "attrib -r *.*", "copy b.dat a.txt", "del a.txt"},
       "1 file copied\r\n",
       0,
       {},
       {"\\KEL\\A.TXT"}},
      // Hidden and system files.
      {"DirLeavesHiddenAndSystemOut",
       {"attrib +s b.dat", "dir /b", "dir /a /b", "dir /ah /b", "dir /as /b", "dir /a-h /b",
        "dir secret.dat /b"},
       "A.TXT\r\nSUB\r\n"
       "A.TXT\r\nB.DAT\r\nSECRET.DAT\r\nSUB\r\n"
       "SECRET.DAT\r\n"
       "B.DAT\r\n"
       "A.TXT\r\nB.DAT\r\nSUB\r\n"
       "File not found\r\n",
       1},
      {"DirGoesIntoAHiddenDirectoryOnlyWithA",
       {"attrib +h sub", "dir /s /b", "dir /s /b /a"},
       "C:\\KEL\\A.TXT\r\nC:\\KEL\\B.DAT\r\n"
       "C:\\KEL\\A.TXT\r\nC:\\KEL\\B.DAT\r\nC:\\KEL\\SECRET.DAT\r\nC:\\KEL\\SUB\r\n"
       "C:\\KEL\\SUB\\C.TXT\r\n"},
      {"WildcardsPassOverHiddenFiles",
       {"type *.dat", "copy *.dat sub", "ren *.dat *.old", "del *.old", "attrib *.*"},
       "bravo"
       "B.DAT\r\n1 file copied\r\n"
       "A          C:\\KEL\\A.TXT\r\n"
       "A   H      C:\\KEL\\SECRET.DAT\r\n",
       0,
       {{"\\KEL\\SECRET.DAT", "secret"}, {"\\KEL\\SUB\\B.DAT", "bravo"}},
       {"\\KEL\\SUB\\SECRET.DAT", "\\KEL\\B.OLD"}},
      {"AWholeDirectoryErasedLeavesThem",
       {"del *.*"},
       "Every file in C:\\KEL will be erased. Go on (Y/N)? y\r\n",
       0,
       {{"\\KEL\\SECRET.DAT", "secret"}},
       {"\\KEL\\A.TXT", "\\KEL\\B.DAT"}},
      {"AHiddenFileNamedIsTypedAndCopiedButNotErasedOrRenamed",
       {"type secret.dat", "copy secret.dat sub", "del secret.dat", "ren secret.dat x.dat"},
       "secret"
       "1 file copied\r\n"
       "Cannot erase secret.dat: file not found\r\n"
       "File not found\r\n",
       1,
       {{"\\KEL\\SECRET.DAT", "secret"}, {"\\KEL\\SUB\\SECRET.DAT", "secret"}}},
      // The archive attribute.
      {"ArchiveBackAfterAWrite",
       {"attrib -a *.*", "attrib a.txt", "echo more>>a.txt", "attrib a.txt"},
       "           C:\\KEL\\A.TXT\r\nA          C:\\KEL\\A.TXT\r\n"},
      {"ArchiveOnForACopyAndNotForARename",
       {"attrib -a *.*", "copy b.dat sub\\c.txt", "ren a.txt d.txt", "attrib *.txt /s"},
       "1 file copied\r\n           C:\\KEL\\D.TXT\r\nA          C:\\KEL\\SUB\\C.TXT\r\n"},
  };
  return table;
}

class Attrib : public ::testing::TestWithParam<Row> {};

TEST_P(Attrib, ShowsAndSetsAsDos) {
  const Row& row = GetParam();
  CommandMachine machine;
  set_up(machine);
  std::string output;
  // No row expects this value, so a row without lines fails instead of passing with the default 0.
  int status = -1;
  for (const std::string& line : row.lines) {
    // A yes is offered to each line as input; DEL *.* needs it, and that row expects the y echoed
    // in its output.
    ProcessOutput result = machine.command(line, "y\r\n");
    EXPECT_EQ(result.err, "") << line;
    // Nothing is put between the outputs: the bravo that TYPE shows, having no line end, is
    // followed at once by COPY's B.DAT.
    output += result.out;
    status = result.status;
  }
  EXPECT_EQ(output, row.output);
  EXPECT_EQ(status, row.status);
  for (const auto& [path, bytes] : row.files_after) {
    ASSERT_TRUE(machine.exists(path)) << path;
    EXPECT_EQ(machine.read(path), bytes) << path;
  }
  for (const std::string& path : row.absent_after) EXPECT_FALSE(machine.exists(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(Rows, Attrib, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

// ATTRIB sets the errorlevel, as the program it is in DOS does.
TEST(AttribErrorlevel, IsOneWhenItFails) {
  CommandMachine machine;
  set_up(machine);
  // The second ATTRIB has to bring the errorlevel back to 0. IF ERRORLEVEL 1 holds for 1 and
  // above, so done appears only once the 1 of the first has been cleared.
  machine.write("\\KEL\\T.BAT",
                "@echo off\r\nattrib none.txt\r\nif errorlevel 1 echo failed\r\n"
                "attrib a.txt\r\nif not errorlevel 1 echo done\r\n");
  ProcessOutput result = machine.command("t.bat");
  EXPECT_EQ(result.out,
            "File not found - NONE.TXT\r\nfailed\r\nA          C:\\KEL\\A.TXT\r\ndone\r\n");
}

}  // namespace
}  // namespace kel::testing
