// FIND, SORT and MORE, DOS's filters, run by the built interpreter on a real machine: on files,
// on redirected and piped input, their errorlevels as a batch file tests them, and MORE's pages
// on a real terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/command/command_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

// A.TXT ends its lines with CR LF, B.TXT with LF and its text with a Ctrl-Z; Q.TXT holds quotes.
void write_texts(CommandMachine& machine) {
  machine.write("\\KEL\\A.TXT", "alpha\r\nBeta one\r\ngamma\r\nbeta two\r\n");
  machine.write("\\KEL\\B.TXT",
                "beta\nx\x1a"
                "beta after the end\n");
  machine.write("\\KEL\\Q.TXT", "say \"hi\"\r\nno quotes\r\n");
  machine.make_directory("\\KEL\\SUB");
  machine.write("\\KEL\\SUB\\C.TXT", "beta in c");
}

struct Row {
  std::string line;
  std::string output;  // all of it
  int status;
  std::string input = "";
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.line; }

class Filter : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { write_texts(machine); }
  CommandMachine machine;
};

TEST_P(Filter, GivesTheOutputAndStatus) {
  const Row& row = GetParam();
  ProcessOutput result = machine.command(row.line, row.input);
  EXPECT_EQ(result.out, row.output);
  EXPECT_EQ(result.status, row.status) << result.out;
  EXPECT_EQ(result.err, "");
}

const std::string kHeaderA = "\r\n---------- A.TXT\r\n";

INSTANTIATE_TEST_SUITE_P(
    Find, Filter,
    ::testing::Values(
        Row{"find \"beta\" a.txt", kHeaderA + "beta two\r\n", 0},
        // Blind to case, each file under its header; B.TXT's text ends at its Ctrl-Z.
        Row{"find /i \"BETA\" a.txt B.txt",
            kHeaderA + "Beta one\r\nbeta two\r\n" + "\r\n---------- B.TXT\r\nbeta\r\n", 0},
        Row{"find /c \"beta\" a.txt b.txt",
            "\r\n---------- A.TXT: 1\r\n\r\n---------- B.TXT: 1\r\n", 0},
        Row{"find /v /n \"beta\" a.txt", kHeaderA + "[1]alpha\r\n[2]Beta one\r\n[3]gamma\r\n", 0},
        // Switches after the string and glued together.
        Row{"find \"BETA\" a.txt /i/n", kHeaderA + "[2]Beta one\r\n[4]beta two\r\n", 0},
        Row{"find/c/i \"beta\" sub\\*.txt", "\r\n---------- SUB\\C.TXT: 1\r\n", 0},
        Row{"find \"zzz\" a.txt", kHeaderA, 1},
        Row{"find /c \"zzz\" a.txt", "\r\n---------- A.TXT: 0\r\n", 1},
        Row{"find \"\"\"hi\"\"\" q.txt", "\r\n---------- Q.TXT\r\nsay \"hi\"\r\n", 0},
        Row{"find \"a b\" q.txt", "\r\n---------- Q.TXT\r\n", 1},
        // A missing file is named and the others are searched.
        Row{"find \"alpha\" none.txt a.txt",
            "File not found - NONE.TXT\r\n" + kHeaderA + "alpha\r\n", 0},
        Row{"find \"alpha\" none.txt *.xyz",
            "File not found - NONE.TXT\r\nFile not found - *.XYZ\r\n", 2},
        // Without files: the input, no header; /C the count alone.
        Row{"type a.txt | find \"a\"", "alpha\r\nBeta one\r\ngamma\r\nbeta two\r\n", 0},
        Row{"find /c /i \"BETA\" < a.txt", "2\r\n", 0},
        Row{"find \"two\"", "two\r\n", 0, "one\ntwo"}, Row{"find \"two\"", "", 1, "one\x1atwo\n"},
        // The empty string is in no line: /V gives them all, /C /V counts them.
        Row{"find /c /v \"\" < a.txt", "4\r\n", 0}, Row{"find \"\" a.txt", kHeaderA, 1},
        Row{"find beta a.txt", "FIND: Parameter format not correct\r\n", 2},
        Row{"find \"beta a.txt", "FIND: Parameter format not correct\r\n", 2},
        Row{"find /n", "FIND: Parameter format not correct\r\n", 2},
        Row{"find /x \"beta\" a.txt", "FIND: Invalid switch\r\n", 2}));

INSTANTIATE_TEST_SUITE_P(
    Sort, Filter,
    ::testing::Values(
        Row{"sort", "alpha\r\nbravo\r\nMike\r\nzulu\r\n", 0, "Mike\nalpha\nzulu\nbravo"},
        Row{"sort /r", "zulu\r\nMike\r\nbravo\r\nalpha\r\n", 0, "Mike\nalpha\nzulu\nbravo"},
        // Lines equal but for case keep their order, also backwards.
        Row{"sort", "Alpha\r\nalpha\r\nbeta\r\nBETA\r\n", 0, "beta\nAlpha\nBETA\nalpha\n"},
        Row{"sort /R", "beta\r\nBETA\r\nAlpha\r\nalpha\r\n", 0, "beta\nAlpha\nBETA\nalpha\n"},
        // From the third column; a shorter line sorts first.
        Row{"sort /+3", "z\r\nyya\r\nxxB\r\nwwc\r\n", 0, "xxB\r\nyya\r\nz\r\nwwc\r\n"},
        Row{"sort /R/+2", "ab\r\nzA\r\nb\r\n", 0, "b\nzA\nab\n"},
        // The text ends at a Ctrl-Z; bytes past 127 come after the letters.
        Row{"sort", "a\r\nb\r\n", 0,
            "b\na\x1a"
            "c\n"},
        Row{"sort", "z\r\n\xe9\r\n", 0, "\xe9\nz\n"}, Row{"sort", "", 0, ""},
        Row{"sort < a.txt", "alpha\r\nBeta one\r\nbeta two\r\ngamma\r\n", 0},
        Row{"type b.txt | sort /r", "x\r\nbeta\r\n", 0},
        Row{"sort a.txt", "alpha\r\nBeta one\r\nbeta two\r\ngamma\r\n", 0},
        Row{"sort none.txt", "SORT: Cannot read none.txt: file not found\r\n", 1},
        Row{"sort a.txt b.txt", "SORT: Too many parameters - b.txt\r\n", 1},
        Row{"sort /x", "SORT: Invalid switch - /x\r\n", 1},
        Row{"sort /+0", "SORT: Invalid switch - /+0\r\n", 1},
        Row{"sort /+", "SORT: Invalid switch - /+\r\n", 1}));

// Into a file or a pipe MORE pauses nowhere: the text passes as it stands, up to a Ctrl-Z.
std::string numbered_lines(int count, const std::string& end) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + end;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    More, Filter,
    ::testing::Values(Row{"more", numbered_lines(60, "\n"), 0, numbered_lines(60, "\n")},
                      Row{"more < b.txt", "beta\nx", 0},
                      Row{"type a.txt | more", "alpha\r\nBeta one\r\ngamma\r\nbeta two\r\n", 0},
                      Row{"more a.txt", "alpha\r\nBeta one\r\ngamma\r\nbeta two\r\n", 0},
                      Row{"more none.txt", "MORE: Cannot read none.txt: file not found\r\n", 1},
                      Row{"more a.txt b.txt", "MORE: Too many parameters - b.txt\r\n", 1},
                      Row{"more a.txt /p", "MORE: Invalid switch - /p\r\n", 1},
                      Row{"more /c", "MORE: Invalid switch - /c\r\n", 1}));

// What IF ERRORLEVEL sees after each: FIND's 0, 1 and 2, and a SORT after them leaving its 0.
TEST(FilterErrorlevel, IsWhatABatchFileTests) {
  CommandMachine machine;
  write_texts(machine);
  machine.write("\\KEL\\T.BAT",
                "@echo off\r\n"
                "find \"beta\" a.txt > nul\r\n"
                "if not errorlevel 1 echo found\r\n"
                "find \"zzz\" a.txt > nul\r\n"
                "if errorlevel 2 echo wrong\r\n"
                "if errorlevel 1 echo none found\r\n"
                "find \"beta\" none.txt > nul\r\n"
                "if errorlevel 2 echo cannot search\r\n"
                "find /v \"beta\" b.txt > nul\r\n"
                "if not errorlevel 1 echo printed\r\n"
                "type a.txt | find \"alpha\" > nul\r\n"
                "if not errorlevel 1 echo found in a pipe\r\n"
                "find /z \"a\" > nul\r\n"
                "sort < a.txt > nul\r\n"
                "if not errorlevel 1 echo sorted\r\n");
  ProcessOutput result = machine.command("t");
  EXPECT_EQ(result.out,
            "found\r\nnone found\r\ncannot search\r\nprinted\r\nfound in a pipe\r\nsorted\r\n");
}

// Far past the 64 KB DOS's SORT could hold: every line comes back, in order.
TEST(SortLimit, HoldsAnInputOfMegabytes) {
  CommandMachine machine;
  std::vector<std::string> lines;
  std::string input;
  for (int i = 0; i < 200000; ++i) {
    lines.push_back(std::to_string((i * 7919) % 200000 + 1000000));
    input += lines.back() + "\r\n";
  }
  machine.write("\\KEL\\BIG.TXT", input);
  std::sort(lines.begin(), lines.end());
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  ProcessOutput result = machine.command("sort < big.txt > sorted.txt");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(machine.read("\\KEL\\SORTED.TXT") == expected);
}

// On a screen: 24 rows, where a line of 100 columns takes two and so does one whose tabs reach
// past 80; "-- More --" waits for a key, which goes on and leaves no prompt behind; Ctrl-C there
// asks a batch file whether to end.
TEST(MoreOnTerminal, ShowsAPageAndWaitsForAKey) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  CommandMachine machine;
  std::string text;
  for (int i = 1; i <= 30; ++i) {
    if (i == 5) {
      text += std::string(9, '\t') + "line five!\r\n";
    } else if (i == 10) {
      text += std::string(100, 'L') + "\r\n";
    } else {
      text += "line " + std::to_string(i) + "\r\n";
    }
  }
  machine.write("\\KEL\\LONG.TXT", text);
  machine.write("\\KEL\\SHOW.BAT", "@echo off\r\nmore < long.txt\r\necho after more\r\n");
  const std::string command = "env KEL_MACHINE=" + shell_quoted(machine.machine().folder()) + " " +
                              shell_quoted(program("kelcmd")) +
                              " '/C type long.txt | more'; echo ended $?; read go; " +
                              shell_quoted(program("kelcmd")) + " /C show; echo done; sleep 60";
  TerminalSession terminal(command, 80, 25);
  ASSERT_TRUE(terminal.started());

  ASSERT_TRUE(terminal.wait_for("-- More --")) << terminal.screen();
  std::vector<std::string> rows = terminal.rows();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0], "line 1");
  EXPECT_EQ(rows[23], "line 22");
  EXPECT_EQ(rows[24].rfind("-- More --", 0), 0u) << terminal.screen();
  terminal.send_keys({"x"});
  ASSERT_TRUE(terminal.wait_for("ended 0")) << terminal.screen();
  std::string screen = terminal.screen();
  EXPECT_NE(screen.find("line 23\nline 24\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("-- More --"), std::string::npos) << screen;

  terminal.send_keys({"Enter"});
  ASSERT_TRUE(terminal.wait_for("-- More --")) << terminal.screen();
  terminal.send_keys({"C-c"});
  ASSERT_TRUE(terminal.wait_for("Terminate batch job (Y/N)?")) << terminal.screen();
  terminal.send_keys({"y"});
  ASSERT_TRUE(terminal.wait_for("done")) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("after more"), std::string::npos) << terminal.screen();
}

}  // namespace
}  // namespace kel::testing
