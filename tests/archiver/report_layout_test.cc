// The report's columns and the member names made safe, checked on the formatting alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "archiver/member_names.h"
#include "archiver/report.h"
#include "tests/archiver/archiver_machine.h"

namespace kel {
namespace {

TEST(ReportLayout, FileAndQuestionLinesPutTheirMarksWhereTheReaderLooks) {
  for (std::string verb : {"Inflating", "Extracting", "Adding", "Updating"}) {
    std::string line = file_line_text(verb, "PROG.EXE", "(stored)");
    ASSERT_GE(line.size(), 14u);
    EXPECT_EQ(line[11], ':') << line;
    EXPECT_EQ(line.substr(13, 9), "PROG.EXE ") << line;
  }
  std::string question = question_text("SUB\\DATA.TXT");
  EXPECT_EQ(question[22], '!') << question;
  EXPECT_EQ(question[23], ' ') << question;
  EXPECT_EQ(question.substr(24, 13), "SUB\\DATA.TXT ") << question;
  EXPECT_NE(question[11], ':');
  EXPECT_EQ(testing::reported_names(file_line_text("Inflating", "A.TXT", "") + "\r\n" + question +
                                    "No\r\n"),
            (std::vector<std::string>{"A.TXT", "SUB\\DATA.TXT"}));
}

TEST(ReportLayout, FreeLinesNeverCarryAMark) {
  // Column 12 and column 23, counted from 1, are offsets 11 and 22.
  const std::vector<std::string> lines = {
      "Skipped lnk: it is a symbolic link",  // ":" at 12
      "Not extracted DAMAGED1!.TXT: CRC",    // "!" at 23
      "0123456789A:0123456789!",             // both
      "0123456789A:012345678!x",             // "!" moves onto 23 once 12 is fixed
      "short",
      "",
  };
  for (const std::string& text : lines) {
    std::string line = guarded_line(text);
    EXPECT_FALSE(line.size() >= 12 && line[11] == ':') << line;
    EXPECT_FALSE(line.size() >= 23 && line[22] == '!') << line;
    std::string squeezed = line, original = text;
    std::erase(squeezed, ' ');
    std::erase(original, ' ');
    EXPECT_EQ(squeezed, original) << "only blanks may be added";
  }
}

TEST(MemberNames, NamesFromAnywhereStayBelowTheTarget) {
  struct Case {
    std::string stored;
    bool keep_paths;
    std::vector<std::string> directories;
    std::string file;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"readme.txt", false, {}, "readme.txt", false},
      {"sub/dir/prog.exe", false, {}, "prog.exe", false},
      {"sub/dir/prog.exe", true, {"sub", "dir"}, "prog.exe", false},
      {"sub\\back.txt", true, {"sub"}, "back.txt", false},
      {"/etc/passwd", true, {"etc"}, "passwd", false},
      {"C:\\AUTOEXEC.BAT", true, {}, "AUTOEXEC.BAT", false},
      {"c:/dos/x.com", true, {"dos"}, "x.com", false},
      {"./a/./b.txt", true, {"a"}, "b.txt", false},
      {"../evil.txt", false, {}, "", true},
      {"a/../../up.txt", true, {}, "", true},
      {"..\\..\\win.ini", true, {}, "", true},
      {"...", false, {}, "", true},
      {"", true, {}, "", true},
      {"my file!.t?t", false, {}, "my_file_.t_t", false},
      {"x/a:b.txt", false, {}, "a_b.txt", false},
  };
  for (const Case& c : cases) {
    MemberPath path = safe_member_path(c.stored, c.keep_paths);
    EXPECT_EQ(!path.refusal.empty(), c.refused) << c.stored;
    if (c.refused) continue;
    EXPECT_EQ(path.directories, c.directories) << c.stored;
    EXPECT_EQ(path.file, c.file) << c.stored;
  }
  EXPECT_TRUE(safe_member_path("sub/", true).is_directory);
  // Entries that name a folder by its "." are that folder's entry; the target's own is nothing.
  MemberPath dotted = safe_member_path("sub/.", true);
  EXPECT_TRUE(dotted.is_directory);
  EXPECT_EQ(dotted.directories, std::vector<std::string>{"sub"});
  for (const char* itself : {".", "./", "/", "./."}) {
    MemberPath path = safe_member_path(itself, true);
    EXPECT_TRUE(path.refusal.empty() && path.names_target) << itself;
  }
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// A report going into a file is held back and written in large pieces; what goes to standard
// error, here into the same file, still stands right after the line it follows, and a report of
// many lines comes out whole.
TEST(ReportLayout, AReportIntoAFileWithItsErrorsKeepsEveryLineInItsPlace) {
  testing::ArchiverMachine m;
  std::vector<std::pair<std::string, std::string>> members{{"A.TXT", "a"}, {"../EVIL.TXT", "x"}};
  for (int i = 0; i < 3000; ++i) members.emplace_back("F" + std::to_string(i) + ".TXT", "f");
  testing::make_archive(m.work() + "/MIXED.ZIP", members);
  testing::shell("cd '" + m.work() + "' && '" + testing::program("pkunzip") +
                 "' MIXED.ZIP > REPORT.OUT 2>&1; true");
  std::string report = testing::read_file(m.work() + "/REPORT.OUT");
  std::string expected =
      "  Unpacking the archive MIXED.ZIP\r\n"
      " Extracting: A.TXT\r\n"
      "  Skipped, as its path climbs out of the target directory: ../EVIL.TXT\r\n"
      "pkunzip: Skipped, as its path climbs out of the target directory: ../EVIL.TXT\n";
  for (int i = 0; i < 3000; ++i) expected += " Extracting: F" + std::to_string(i) + ".TXT\r\n";
  std::size_t differs =
      std::mismatch(report.begin(), report.end(), expected.begin(), expected.end()).first -
      report.begin();
  EXPECT_EQ(report.size(), expected.size());
  EXPECT_EQ(differs, report.size()) << report.substr(differs, 200);
}

}  // namespace
}  // namespace kel
