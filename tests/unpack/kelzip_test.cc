// The unpack program as a real process, with an interpreter that stands in for the unpacker.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unpack/kelzip_machine.h"

namespace kel::testing {
namespace {

using Commands = std::vector<std::string>;

// Writes a two-file report where the capture goes, and erases it when asked.
const std::string kFakeUnpacker =
    "case \"$1\" in\n"
    "  '/C pkunzip '*) printf '  Inflating: ONE.TXT\\r\\n  Inflating: TWO.TXT\\r\\n' > "
    "KEL2ZIP.DAT ;;\n"
    "  '/C erase kel2zip.dat') rm -f KEL2ZIP.DAT ;;\n"
    "esac";

class KelzipRequestTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KelzipRequestTest, UnpacksInTheTargetListsTheNamesAndEndsThere) {
  KelzipMachine kel(kFakeUnpacker);
  write_file(kel.request(), GetParam());
  write_file(kel.unpack_list(), "OLD.TXT\r\n");

  ProcessOutput output = kel.run_kelzip();

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(kel.interpreter.commands(),
            (Commands{"/C pkunzip GAME.ZIP> kel2zip.dat", "/C erase kel2zip.dat"}));
  EXPECT_EQ(kel.interpreter.folders(), Commands(2, real_folder(kel.games())));
  EXPECT_EQ(read_file(kel.unpack_list()), "ONE.TXT\r\nTWO.TXT\r\n");
  EXPECT_FALSE(file_exists(kel.games() + "/KEL2ZIP.DAT"));
  EXPECT_EQ(kel.current(), "C:\\GAMES\n");
  EXPECT_EQ(read_file(kel.request()), GetParam());
  EXPECT_NE(output.out.find(kNoticeLines), std::string::npos) << output.out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, KelzipRequestTest,
                         ::testing::Values("GAME.ZIP,\\GAMES\r\n", "GAME.ZIP\r\n\\GAMES\r\n",
                                           // relative to \KEL, the same folder both times
                                           "GAME.ZIP,..\\GAMES"));

TEST(Kelzip, ReportWithNothingToListLeavesAnEmptyUnpackList) {
  KelzipMachine kel("printf 'PKUNZIP: (E10) Can not open GAME.ZIP\\r\\n' > KEL2ZIP.DAT");
  write_file(kel.request(), "GAME.ZIP,\\GAMES\r\n");
  write_file(kel.unpack_list(), "OLD.TXT\r\n");

  EXPECT_EQ(kel.run_kelzip().status, 0);
  EXPECT_EQ(read_file(kel.unpack_list()), "");
}

TEST(Kelzip, ArchiveArgumentOf103CharactersIsRun) {
  KelzipMachine kel(kFakeUnpacker);
  std::string argument = "GAME.ZIP" + std::string(95, 'x');
  write_file(kel.request(), argument + ",\\GAMES\r\n");

  EXPECT_EQ(kel.run_kelzip().status, 0);
  std::string command = "pkunzip " + argument + "> kel2zip.dat";
  EXPECT_EQ(command.size(), 124u);
  EXPECT_EQ(kel.interpreter.commands().at(0), "/C " + command);
}

// Only that drive's current directory changes; the unpacker runs where C: stands.
TEST(Kelzip, TargetOnAnotherDrive) {
  KelzipMachine kel(kFakeUnpacker);
  make_folder(kel.machine.mount('D') + "/GAMES");
  write_file(kel.request(), "GAME.ZIP,D:\\GAMES\r\n");

  EXPECT_EQ(kel.run_kelzip().status, 0);
  EXPECT_EQ(kel.interpreter.folders(), Commands(2, real_folder(kel.home())));
  EXPECT_EQ(read_file(kel.unpack_list()), "ONE.TXT\r\nTWO.TXT\r\n");
  EXPECT_EQ(kel.current(), "C:\\KEL\n");
  EXPECT_EQ(*kel.machine.open()->current_directory('D'), "\\GAMES");
}

struct FailureRow {
  const char* what;
  std::optional<std::string> request;  // none: no request file at all
  std::string interpreter_body;
  int number;
  const char* message;
  std::size_t commands_run;
  bool notice_shown;  // the run got past the clearing of the screen
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.what; }

class KelzipFailureTest : public ::testing::TestWithParam<FailureRow> {};

TEST_P(KelzipFailureTest, EndsThroughTheFailureReport) {
  const FailureRow& row = GetParam();
  KelzipMachine kel(row.interpreter_body);
  if (row.request) write_file(kel.request(), *row.request);
  write_file(kel.unpack_list(), "OLD.TXT\r\n");

  ProcessOutput output = kel.run_kelzip();

  EXPECT_EQ(output.status, row.number) << row.what;
  EXPECT_NE(output.out.find(std::string("\r\n") + row.message + " in module KELZIP   at address "),
            std::string::npos)
      << row.what << ": " << output.out;
  EXPECT_EQ(kel.interpreter.commands().size(), row.commands_run) << row.what;
  EXPECT_EQ(read_file(kel.unpack_list()), "OLD.TXT\r\n") << row.what;
  EXPECT_EQ(output.out.find(kNoticeLines) != std::string::npos, row.notice_shown) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KelzipFailureTest,
    ::testing::Values(
        FailureRow{"no request file", std::nullopt, kFakeUnpacker, 53, "File not found", 0, false},
        FailureRow{"empty request file", "", kFakeUnpacker, 62, "Input past end of file", 0, false},
        FailureRow{"only spaces", "   ", kFakeUnpacker, 62, "Input past end of file", 0, false},
        FailureRow{"one field only", "GAME.ZIP\r\n", kFakeUnpacker, 62, "Input past end of file", 0,
                   false},
        FailureRow{"target does not exist", "GAME.ZIP,\\NOWHERE\r\n", kFakeUnpacker, 76,
                   "Path not found", 0, false},
        FailureRow{"empty target", "GAME.ZIP,\r\n", kFakeUnpacker, 76, "Path not found", 0, false},
        FailureRow{"target on a drive that does not exist", "GAME.ZIP,Q:\\GAMES\r\n", kFakeUnpacker,
                   76, "Path not found", 0, false},
        FailureRow{"archive argument of 104 characters",
                   "GAME.ZIP" + std::string(96, 'x') + ",\\GAMES\r\n", kFakeUnpacker, 5,
                   "Illegal function call", 0, true},
        FailureRow{"redirection inside the archive argument", "GAME.ZIP>X.DAT,\\GAMES\r\n",
                   kFakeUnpacker, 64, "Bad file name", 0, true},
        FailureRow{"interpreter makes no capture file", "GAME.ZIP,\\GAMES\r\n", "", 53,
                   "File not found", 1, true}));

}  // namespace
}  // namespace kel::testing
