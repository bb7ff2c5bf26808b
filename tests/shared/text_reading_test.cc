// Reading fields and lines, a table of (bytes, reads) -> what each read gives, with the longest
// texts and the system reads a buffer takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/failure.h"
#include "shared/text_files.h"
#include "tests/shared/scripted_platform.h"
#include "tests/support/temp_machine.h"

namespace kel::testing {
namespace {

using namespace std::string_literals;

// What each read gives: the value, "#n" for failure n, and EOF or MORE for the end-of-file test.
std::vector<std::string> read_through(const std::string& bytes, const std::string& reads) {
  TempMachine machine;
  write_file(machine.drive_c() + "/T.DAT", bytes);
  auto platform = machine.open();
  TextFiles files(*platform);
  files.open_text_file("t.dat", 1, FileMode::read);
  std::vector<std::string> results;
  for (char read : reads) {
    try {
      if (read == 'F') results.push_back(files.read_field(1));
      if (read == 'L') results.push_back(files.read_line(1));
      if (read == 'E') results.push_back(files.end_of_file(1) ? "EOF" : "MORE");
    } catch (const Failure& failed) {
      results.push_back("#" + std::to_string(failed.number()));
    }
  }
  return results;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  const char* reads;  // F a field, L a line, E the end-of-file test
  std::vector<std::string> expected;
};

class Reading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reading, GivesWhatTheRulesSay) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(read_through(c.bytes, c.reads), c.expected);
}

const std::string k511(511, 'a');

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Reading,
    ::testing::Values(
        ReadCase{"EmptyFile", "", "EFEL", {"EOF", "#62", "EOF", "#62"}},
        ReadCase{"MarkFirst",
                 "\x1a"
                 "abc",
                 "EFL",
                 {"EOF", "#62", "#62"}},
        ReadCase{"NoLineEnd", "abc", "EFEF", {"MORE", "abc", "EOF", "#62"}},
        ReadCase{"LineWithComma", "a,b\r\n", "LE", {"a,b", "EOF"}},
        ReadCase{"FieldsOfALine", "a,b\r\n", "FFE", {"a", "b", "EOF"}},
        ReadCase{"QuotedWithBlanksAround", "  \"x, y\"  ,z", "FF", {"x, y", "z"}},
        ReadCase{"UnquotedTrimmed", "  \t a b \t  \r\nz", "FF", {"a b \t", "z"}},
        ReadCase{"LfOnlyField", "abc\ndef\n", "FE", {"abcdef", "EOF"}},
        ReadCase{"LfOnlyLine", "abc\ndef\n", "LE", {"abc\ndef\n", "EOF"}},
        ReadCase{"OnlySpacesLeft", "a\r\n   ", "FEF", {"a", "MORE", "#62"}},
        ReadCase{"OnlySpacesLeftAsLine", "a\r\n   ", "LLE", {"a", "   ", "EOF"}},
        ReadCase{"NothingAfterMark",
                 "abc\r\n\x1a"
                 "def",
                 "FEF",
                 {"abc", "EOF", "#62"}},
        ReadCase{"NothingAfterMarkAsLine",
                 "abc\r\n\x1a"
                 "def\r\n",
                 "LEL",
                 {"abc", "EOF", "#62"}},
        ReadCase{"MarkInsideField",
                 "ab\x1a"
                 "cd,e",
                 "FEE",
                 {"ab", "EOF", "EOF"}},
        ReadCase{"EmptyFields", ",,x", "FFFE", {"", "", "x", "EOF"}},
        ReadCase{"EmptyLines", "\r\n\r\nx", "LLL", {"", "", "x"}},
        ReadCase{"EmptyLinesAsFields", "\r\n   \r\nx", "FFF", {"", "", "x"}},
        ReadCase{"CrAloneEndsField", "a\rb", "FF", {"a", "b"}},
        ReadCase{"CrAloneEndsLine", "a\rb", "LL", {"a", "b"}},
        ReadCase{"CrAfterLfInField", "a\n\rb\r\nc", "FF", {"ab", "c"}},
        ReadCase{"CrAfterLfInLine", "a\n\rb\r\nc", "LL", {"a\n\rb", "c"}},
        ReadCase{"SecondCrAfterLfEndsField", "a\n\r\rb", "FF", {"a", "b"}},
        ReadCase{"NullsDropped", "a\0b,\"c\0d\"\r\ne\0f\r\n"s, "FFL", {"ab", "cd", "ef"}},
        ReadCase{"QuotedKeepsCommasAndLineEnds", "\"a,\r\nb\"\r\nc", "FF", {"a,\r\nb", "c"}},
        ReadCase{"QuotedKeepsInnerBlanks", "\"  a  \"", "FE", {"  a  ", "EOF"}},
        ReadCase{"AfterQuoteOtherByteStays", "\"x\"  y,z", "FFF", {"x", "y", "z"}},
        ReadCase{"AfterQuoteCrLf", "\"x\"\r\ny", "FF", {"x", "y"}},
        ReadCase{"AfterQuoteBlanksCrLf", "\"x\"   \r\nz", "FL", {"x", "z"}},
        ReadCase{"AfterQuoteCrWithoutLf", "\"x\"\rz", "FF", {"x", "z"}},
        ReadCase{"UnclosedQuote", "\"abc", "FE", {"abc", "EOF"}},
        ReadCase{"EmptyQuoted", "\"\",x", "FF", {"", "x"}},
        ReadCase{"QuoteAfterTab", "\t\"ab\"cd,e", "FF", {"ab", "e"}},
        ReadCase{"QuoteAfterTabUnclosed", "\t\"ab,e", "FF", {"ab", "e"}},
        ReadCase{"QuotesInsideUnquoted", "a\"b\",c", "FF", {"a\"b\"", "c"}},
        ReadCase{"FieldThenLine", "a,b c\r\nd", "FLL", {"a", "b c", "d"}},
        ReadCase{"LineKeepsBlanks", "  a , \"b\"  \r\n", "L", {"  a , \"b\"  "}},
        ReadCase{"LineEndAcrossBuffers", k511 + "\r\nb", "LL", {k511, "b"}},
        ReadCase{"FieldEndAcrossBuffers", k511 + "\r\nb", "FF", {k511, "b"}},
        ReadCase{"MarkAtBufferStart",
                 k511 + "b\x1a"
                        "c",
                 "LE",
                 {k511 + "b", "EOF"}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(Reading, RefusesValuesTooLongForAText) {
  std::string longest_line(kMaxText - 1, 'x');
  EXPECT_EQ(read_through(longest_line + "\r\n", "L"), std::vector<std::string>{longest_line});
  EXPECT_EQ(read_through(longest_line + "x\r\n", "L"), std::vector<std::string>{"#5"});
  EXPECT_EQ(read_through(longest_line + ",", "F"), std::vector<std::string>{longest_line});
  EXPECT_EQ(read_through(longest_line + "x,", "F"), std::vector<std::string>{"#5"});
  std::string longest_quoted(kMaxText - 2, 'q');
  EXPECT_EQ(read_through("\"" + longest_quoted + "\"", "F"),
            std::vector<std::string>{longest_quoted});
  EXPECT_EQ(read_through("\"" + longest_quoted + "q\"", "F"), std::vector<std::string>{"#5"});
}

TEST(Reading, TakesOneSystemReadPerBuffer) {
  TempMachine machine;
  std::string line(98, 'x');
  std::string text;
  for (int i = 0; i < 20; ++i) text += line + "\r\n";  // 2000 bytes
  write_file(machine.drive_c() + "/T.DAT", text);
  auto host = machine.open();
  ScriptedPlatform platform(*host);
  TextFiles files(platform);
  files.open_text_file("T.DAT", 1, FileMode::read);
  while (!files.end_of_file(1)) EXPECT_EQ(files.read_line(1), line);
  // Four reads of 512 bytes or less, and the one that finds nothing more.
  EXPECT_EQ(platform.file_reads.load(), 5);
}

}  // namespace
}  // namespace kel::testing
