// The report parser on captured reports, a table of reports -> the names recorded, past the
// first 150 names and without a capture file.
#include "unpack/report_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "shared/failure.h"
#include "shared/text_files.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

struct ReportCase {
  const char* what;
  std::string report;  // the capture file's bytes
  UnpackList names;
};

void PrintTo(const ReportCase& report, std::ostream* out) { *out << report.what; }

// The machine starts with the root of C current, so the capture file lies there.
UnpackList parse(const TempMachine& machine, const std::string& report) {
  testing::write_file(machine.drive_c() + "/KEL2ZIP.DAT", report);
  std::unique_ptr<HostPlatform> platform = machine.open();
  TextFiles files(*platform);
  UnpackList names = collect_unpack_list(files);
  EXPECT_FALSE(files.any_open());
  return names;
}

// Column rulers: ':' stands at 12 and '!' at 23 in the unpacker's lines.
const std::string kWritten = "  Inflating: ";              // 13 characters, name from 14
const std::string kQuestion = "PKUNZIP: (W18) Warning! ";  // 24 characters, name from 25
const std::string kBoth = "xxxxxxxxxxx:yABCDEFGHI!zNAME";  // ':' at 12, '!' at 23

class ReportParserTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportParserTest, RecordsTheNamesBothTestsPickOut) {
  TempMachine machine;
  EXPECT_EQ(parse(machine, GetParam().report), GetParam().names) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportParserTest,
    ::testing::Values(
        ReportCase{"empty capture", "", {}},
        ReportCase{"end-of-text mark first", "\x1a" + kWritten + "A.TXT\r\n", {}},
        ReportCase{"files written, last line without line end",
                   kWritten + "ONE.TXT\r\n" + kWritten + "TWO.TXT",
                   {"ONE.TXT", "TWO.TXT"}},
        ReportCase{"question: the name alone, not the rest",
                   kQuestion + "ONE.TXT already exists.  Overwrite (y/n/a/r)?N\r\n",
                   {"ONE.TXT"}},
        ReportCase{"name runs to the end of the line", kWritten + "GAME.EXE\r\n", {"GAME.EXE"}},
        ReportCase{"23 characters ending in '!'", "PKUNZIP: (W18) Warning!\r\n", {""}},
        ReportCase{"'!' at 23 then a space at 25", kQuestion + " X\r\n", {""}},
        ReportCase{"line ends right after the colon", kWritten + "\r\n", {""}},
        ReportCase{"both marks: the question's name first",
                   kBoth + " REST\r\n",
                   {"NAME", "ABCDEFGHI!zNAME"}},
        ReportCase{"a tab belongs to the name", kWritten + "A\tB C\r\n", {"A\tB"}},
        ReportCase{"blank and other lines record nothing",
                   "\r\n   \r\nPKUNZIP (R)  FAST!  Extract Utility\r\nSearching ZIP: GAME.ZIP\r\n"
                   "Inflating ONE.TXT\r\n",
                   {}},
        ReportCase{"a CR alone ends a line", kWritten + "A\r" + kWritten + "B\r\n", {"A", "B"}},
        ReportCase{"text after an end-of-text mark is not read",
                   kWritten + "A\r\n\x1a" + kWritten + "B\r\n",
                   {"A"}}));

TEST(ReportParser, KeepsEveryNamePastTheFirst150) {
  TempMachine machine;
  std::string report;
  UnpackList expected;
  for (int i = 1; i <= 200; ++i) {
    std::string name = "F" + std::to_string(i) + ".TXT";
    report += kWritten + name + "\r\n";
    expected.push_back(name);
  }
  EXPECT_EQ(parse(machine, report), expected);
}

TEST(ReportParser, MissingCaptureFileIsFileNotFound) {
  TempMachine machine;
  std::unique_ptr<HostPlatform> platform = machine.open();
  TextFiles files(*platform);
  try {
    collect_unpack_list(files);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), failure::file_not_found);
  }
  EXPECT_FALSE(files.any_open());
}

}  // namespace
}  // namespace kel
