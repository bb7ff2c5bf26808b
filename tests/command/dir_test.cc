// DIR on a real machine: the DOS columns and count lines, "." and "..", the switches, the pause
// of /P and the refusals, a table of (line, input) -> (output, status).
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "platform/host_platform.h"
#include "tests/command/command_machine.h"

namespace kel::testing {
namespace {

constexpr std::int64_t kMorning = 1000000000;          // 2001-09-09 01:46:40 UTC
constexpr std::int64_t kAfternoon = kMorning + 50000;  // 15:40:00

// \KEL holds A.TXT, BIG.DAT, NOEXT, a long host name and SUB with C.TXT; every time is fixed.
void set_up(CommandMachine& machine) {
  machine.write("\\KEL\\A.TXT", "alpha\r\n");
  machine.write("\\KEL\\BIG.DAT", std::string(123456, 'b'));
  machine.write("\\KEL\\NOEXT", "n");
  write_file(machine.host("\\KEL") + "/LongerName.text", "");
  machine.make_directory("\\KEL\\SUB");
  machine.write("\\KEL\\SUB\\C.TXT", "c");
  std::unique_ptr<HostPlatform> platform = machine.machine().open();
  for (const char* path : {"\\KEL\\A.TXT", "\\KEL\\NOEXT", "\\KEL\\LongerName.text",
                           "\\KEL\\SUB\\C.TXT", "\\KEL\\SUB", "\\KEL", "\\"}) {
    ASSERT_EQ(platform->set_modified(path, kMorning), DosError::none) << path;
  }
  ASSERT_EQ(platform->set_modified("\\KEL\\BIG.DAT", kAfternoon), DosError::none);
}

const std::string kHeader = "\r\n Volume in drive C has no label\r\n Directory of C:\\KEL\r\n\r\n";
const std::string kDots =
    ".            <DIR>         09-09-01   1:46a\r\n"
    "..           <DIR>         09-09-01   1:46a\r\n";
const std::string kFree = "<free>\r\n";

struct Row {
  std::string name;
  std::string line;
  std::string output;  // "<free>" stands for the bytes-free line
  int status = 0;
  std::string input = "";
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The listing of \KEL\SUB holding F10 to F39, one byte each, with its pause before F27.
std::string many_files_listing() {
  std::string text =
      "\r\n Volume in drive C has no label\r\n Directory of C:\\KEL\\SUB\r\n\r\n" + kDots;
  for (int i = 10; i < 40; ++i) {
    if (i == 27) text += "Press any key to continue . . . \r\n(continuing C:\\KEL\\SUB)\r\n";
    text += "F" + std::to_string(i) + std::string(22, ' ') + "1 09-09-01   1:46a\r\n";
  }
  return text + "       32 file(s)             30 bytes\r\n" + kFree;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"ListsTheColumnsDotsAndCounts", "dir",
       kHeader + kDots +
           "A        TXT             7 09-09-01   1:46a\r\n"
           "BIG      DAT       123,456 09-09-01   3:40p\r\n"
           "LongerName.text             0 09-09-01   1:46a\r\n"
           "NOEXT                    1 09-09-01   1:46a\r\n"
           "SUB          <DIR>         09-09-01   1:46a\r\n"
           "        7 file(s)        123,464 bytes\r\n" +
           kFree},
      {"TheRootHasNoDots", "dir \\ /a-d /b", "COMMAND.COM\r\n"},
      {"ANameWithoutExtensionTakesEveryExtension", "dir a",
       kHeader + "A        TXT             7 09-09-01   1:46a\r\n" +
           "        1 file(s)              7 bytes\r\n" + kFree},
      {"StarDotIsNamesWithoutExtension", "dir *. /b", "NOEXT\r\nSUB\r\n"},
      {"WideRowsOfFiveColumns", "dir/w",
       kHeader +
           "[.]             [..]            A.TXT           BIG.DAT         LongerName.text\r\n"
           "NOEXT           [SUB]\r\n"
           "        7 file(s)        123,464 bytes\r\n" +
           kFree},
      {"BareNamesLeaveOutTheDots", "dir /b",
       "A.TXT\r\nBIG.DAT\r\nLongerName.text\r\nNOEXT\r\nSUB\r\n"},
      {"SubdirectoriesWithTotals", "dir *.txt /s",
       kHeader + "A        TXT             7 09-09-01   1:46a\r\n" +
           "        1 file(s)              7 bytes\r\n"
           "\r\n Directory of C:\\KEL\\SUB\r\n\r\n"
           "C        TXT             1 09-09-01   1:46a\r\n"
           "        1 file(s)              1 bytes\r\n"
           "\r\nTotal files listed:\r\n"
           "        2 file(s)              8 bytes\r\n" +
           kFree},
      {"BareSubdirectoriesGiveFullPaths", "dir /s/b *.txt",
       "C:\\KEL\\A.TXT\r\nC:\\KEL\\SUB\\C.TXT\r\n"},
      {"OrderAndAttributes", "dir /o-s /a-d /b /l",
       "big.dat\r\na.txt\r\nnoext\r\nlongername.text\r\n"},
      {"DirectoriesFirst", "dir /ogn /b",
       "SUB\r\nA.TXT\r\nBIG.DAT\r\nLongerName.text\r\nNOEXT\r\n"},
      {"ASubdirectoryCountsItsDots", "dir sub /a-r",
       "\r\n Volume in drive C has no label\r\n Directory of C:\\KEL\\SUB\r\n\r\n" + kDots +
           "C        TXT             1 09-09-01   1:46a\r\n"
           "        3 file(s)              1 bytes\r\n" +
           kFree},
      {"NothingMatches", "dir *.zzz", kHeader + "File not found\r\n", 1},
      {"NothingMatchesBare", "dir /b *.zzz", "File not found\r\n", 1},
      {"AnUnknownSwitch", "dir /x", "Invalid switch - /x\r\n", 1},
      {"TwoPaths", "dir a b", "Too many parameters - b\r\n", 1},
      {"AMissingDirectory", "dir \\none\\*.*", "Path not found\r\n", 1},
      {"AMissingDrive", "dir q:", "Invalid drive specification\r\n", 1},
  };
  return table;
}

class Dir : public ::testing::TestWithParam<Row> {};

TEST_P(Dir, ListsAsDos) {
  const Row& row = GetParam();
  CommandMachine machine;
  set_up(machine);
  ProcessOutput result = run({program("kelcmd"), "/C " + row.line}, row.input, {{"TZ", "UTC"}});
  // The bytes free are the host disk's.
  std::string out =
      std::regex_replace(result.out, std::regex(" {10,}[0-9,]+ bytes free"), "<free>");
  EXPECT_EQ(out, row.output) << result.out;
  EXPECT_EQ(result.status, row.status);
}

INSTANTIATE_TEST_SUITE_P(Rows, Dir, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

// /P waits after 23 lines for a key (here a byte of the input), and Ctrl-C there ends the list.
TEST(DirPaged, PausesEachScreenAndStopsAtCtrlC) {
  CommandMachine machine;
  machine.make_directory("\\KEL\\SUB");
  std::unique_ptr<HostPlatform> platform = machine.machine().open();
  for (int i = 10; i < 40; ++i) {
    std::string path = "\\KEL\\SUB\\F" + std::to_string(i);
    machine.write(path, "x");
    ASSERT_EQ(platform->set_modified(path, kMorning), DosError::none);
  }
  ASSERT_EQ(platform->set_modified("\\KEL\\SUB", kMorning), DosError::none);
  ASSERT_EQ(platform->set_modified("\\KEL", kMorning), DosError::none);
  machine.change_directory("\\KEL\\SUB");

  ProcessOutput paged = run({program("kelcmd"), "/C dir /p"}, "x", {{"TZ", "UTC"}});
  std::string out = std::regex_replace(paged.out, std::regex(" {10,}[0-9,]+ bytes free"), "<free>");
  EXPECT_EQ(out, many_files_listing());

  ProcessOutput broken = run({program("kelcmd"), "/C dir /p"}, "\x03", {{"TZ", "UTC"}});
  EXPECT_TRUE(broken.out.ends_with("F26" + std::string(22, ' ') +
                                   "1 09-09-01   1:46a\r\n"
                                   "Press any key to continue . . . ^C\r\n"))
      << broken.out;
}

}  // namespace
}  // namespace kel::testing
