// The command line taken apart: command words, arguments and redirections.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command/line_parser.h"

namespace kel {
namespace {

struct ParserCase {
  std::string line;
  CommandKind kind;
  std::string word;
  std::vector<std::string> arguments;
  std::optional<std::string> input = std::nullopt;
  std::optional<std::string> output = std::nullopt;
  bool append = false;
};

class LineParser : public ::testing::TestWithParam<ParserCase> {};

TEST_P(LineParser, FindsWordArgumentsAndRedirections) {
  const ParserCase& expected = GetParam();
  Result<ParsedLine> parsed = parse_command_line(expected.line);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->kind, expected.kind);
  EXPECT_EQ(parsed->word, expected.word);
  EXPECT_EQ(parsed->arguments, expected.arguments);
  EXPECT_EQ(parsed->redirections.input, expected.input);
  EXPECT_EQ(parsed->redirections.output, expected.output);
  EXPECT_EQ(parsed->redirections.append, expected.append);
}

using K = CommandKind;
INSTANTIATE_TEST_SUITE_P(
    Lines, LineParser,
    ::testing::Values(
        // Built-ins joined to their path, switch or "..".
        ParserCase{"cd\\kel", K::builtin, "cd", {"\\kel"}},
        ParserCase{"cd..", K::builtin, "cd", {".."}},
        ParserCase{"md\\kelstage", K::builtin, "md", {"\\kelstage"}},
        ParserCase{"rd\\kelstage", K::builtin, "rd", {"\\kelstage"}},
        ParserCase{"CHDIR \\SRC", K::builtin, "chdir", {"\\SRC"}},
        ParserCase{"chdir ", K::builtin, "chdir", {}}, ParserCase{"cd", K::builtin, "cd", {}},
        ParserCase{"dir/w", K::builtin, "dir", {"/w"}},
        ParserCase{"copy\tA.TXT\t\\DEST", K::builtin, "copy", {"A.TXT", "\\DEST"}},
        ParserCase{"  erase kelcom.dat\r", K::builtin, "erase", {"kelcom.dat"}},
        // A built-in's letters at the start of another word are a program.
        ParserCase{"cdrom x", K::program, "cdrom", {"x"}},
        ParserCase{"md5sum", K::program, "md5sum", {}},
        // Program names run to a blank or a slash.
        ParserCase{"pkzip/a NEW.ZIP F.TXT", K::program, "pkzip", {"/a", "NEW.ZIP", "F.TXT"}},
        ParserCase{"ABCD.exe", K::program, "ABCD.exe", {}},
        ParserCase{"C:\\BIN\\X.EXE a b", K::program, "C:\\BIN\\X.EXE", {"a", "b"}},
        // A built-in's name with a program's extension names a program file, but for DOS's
        // tools, whose built-ins take the word, and ECHO, which prints what follows.
        ParserCase{"lh.bat x", K::program, "lh.bat", {"x"}},
        ParserCase{"CD.COM", K::program, "CD.COM", {}},
        ParserCase{"xcopy.exe A B/s", K::builtin, "xcopy", {"A", "B/s"}},
        ParserCase{"FIND.EXE \"x\"", K::builtin, "find", {"\"x\""}},
        ParserCase{"echo.exe", K::builtin, "echo", {".exe"}},
        ParserCase{"lh echo hi", K::builtin, "lh", {"echo", "hi"}},
        ParserCase{"loadhigh/L:1 x", K::builtin, "loadhigh", {"/L:1", "x"}},
        ParserCase{"d:", K::drive, "D:", {}}, ParserCase{" D: ", K::drive, "D:", {}},
        ParserCase{"d:x", K::program, "d:x", {}}, ParserCase{" \t ", K::empty, "", {}},
        // Redirections anywhere, with or without blanks, joined to the argument before them.
        ParserCase{"pkunzip X> kel2zip.dat", K::program, "pkunzip", {"X"}, {}, "kel2zip.dat"},
        ParserCase{"pkunzip X>kel2zip.dat", K::program, "pkunzip", {"X"}, {}, "kel2zip.dat"},
        ParserCase{"pkunzip>r.txt X", K::program, "pkunzip", {"X"}, {}, "r.txt"},
        ParserCase{"echo a >> log.txt", K::builtin, "echo", {"a"}, {}, "log.txt", true},
        ParserCase{"sort<in.txt>out.txt", K::builtin, "sort", {}, "in.txt", "out.txt"},
        ParserCase{"sort < in.txt x", K::builtin, "sort", {"x"}, "in.txt"},
        ParserCase{"dir>a.txt>b.txt", K::builtin, "dir", {}, {}, "b.txt"}));

TEST(LineParserTail, KeepsWhatEchoPrints) {
  EXPECT_EQ(parse_command_line("echo  two  blanks>f")->tail, "  two  blanks");
  EXPECT_EQ(parse_command_line("echo.")->tail, ".");
}

TEST(LineParserErrors, RedirectionWithoutAName) {
  for (const char* line : {"echo x >", "echo x>> ", "sort <", "dir > >x"}) {
    EXPECT_FALSE(parse_command_line(line)) << line;
  }
}

}  // namespace
}  // namespace kel
