// The interpreter's own commands in the forms the suite passes, run on a real machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/command/command_machine.h"

namespace kel::testing {
namespace {

const std::string kBinary("B\r\n\0\x1a\xff end", 10);
// A.TXT and B.TXT joined as text: B.TXT up to its end mark, and one mark at the end.
const std::string kJoinedText("alpha\r\nB\r\n\0\x1a", 12);

// Every row starts on the same machine: \KEL with KELCOM.DAT, \SRC with two files and a
// read-only one, an empty \DEST and \EMPTY, a \KELSTAGE that holds a file, drive D: with \X.
struct Row {
  std::string start;  // the current directory of C: when the line runs
  std::string line;
  int status;
  std::map<std::string, std::string> files_after = {};  // DOS path and its bytes
  std::vector<std::string> absent_after = {};
  std::string current_after = "";  // empty: the start directory, unchanged
  std::string output_has = "";
  std::string input = "";
  std::optional<std::string> drive_d_after = std::nullopt;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.start << "> " << row.line; }

class BuiltinCommand : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    machine.write("\\KEL\\KELCOM.DAT", "copy,C:\\DEST\r\n");
    machine.make_directory("\\SRC");
    machine.write("\\SRC\\A.TXT", "alpha\r\n");
    machine.write("\\SRC\\B.TXT", kBinary);
    machine.write("\\SRC\\R.DAT", "read only\r\n");
    ::chmod(machine.host("\\SRC\\R.DAT").c_str(), 0444);
    machine.make_directory("\\DEST");
    machine.make_directory("\\EMPTY");
    machine.make_directory("\\KELSTAGE");
    machine.write("\\KELSTAGE\\OLD.TXT", "staged\r\n");
    std::string d = machine.machine().mount('D');
    make_folder(d + "/X");
  }

  CommandMachine machine;
};

TEST_P(BuiltinCommand, LeavesTheFilesAndStateExpected) {
  const Row& row = GetParam();
  machine.change_directory(row.start);
  ProcessOutput result = machine.command(row.line, row.input);

  EXPECT_EQ(result.status, row.status) << result.out << result.err;
  EXPECT_NE(result.out.find(row.output_has), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
  for (const auto& [path, bytes] : row.files_after) {
    ASSERT_TRUE(machine.exists(path)) << path << "\n" << result.out;
    EXPECT_EQ(machine.read(path), bytes) << path;
  }
  for (const std::string& path : row.absent_after) EXPECT_FALSE(machine.exists(path)) << path;
  EXPECT_EQ(machine.current_directory(),
            row.current_after.empty() ? "C:" + row.start : row.current_after);
  if (row.drive_d_after) {
    EXPECT_EQ(machine.current_directory('D'), *row.drive_d_after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Erase, BuiltinCommand,
    ::testing::Values(
        Row{"\\KEL", "erase kelcom.dat", 0, {}, {"\\KEL\\KELCOM.DAT"}},
        Row{"\\KEL", "del KELCOM.DAT", 0, {}, {"\\KEL\\KELCOM.DAT"}},
        Row{"\\KEL",
            "erase missing.dat",
            1,
            {{"\\KEL\\KELCOM.DAT", "copy,C:\\DEST\r\n"}},
            {},
            "",
            "file not found"},
        Row{"\\KEL", "erase \\NODIR\\X.DAT", 1, {}, {}, "", "path not found"},
        Row{"\\SRC",
            "erase *.txt",
            0,
            {{"\\SRC\\R.DAT", "read only\r\n"}},
            {"\\SRC\\A.TXT", "\\SRC\\B.TXT"}},
        Row{"\\SRC",
            "erase R.DAT",
            1,
            {{"\\SRC\\R.DAT", "read only\r\n"}},
            {},
            "",
            "access denied"},
        // Every file of a directory goes only on a yes.
        Row{"\\KEL", "erase \\KELSTAGE\\*.*", 0, {}, {"\\KELSTAGE\\OLD.TXT"}, "", "(Y/N)", "y\n"},
        Row{"\\KEL", "erase \\KELSTAGE", 0, {}, {"\\KELSTAGE\\OLD.TXT"}, "", "(Y/N)", "Y\r\n"},
        Row{"\\KEL",
            "erase \\KELSTAGE\\*.*",
            1,
            {{"\\KELSTAGE\\OLD.TXT", "staged\r\n"}},
            {},
            "",
            "Nothing erased",
            "n\n"},
        Row{"\\KEL",
            "erase \\KELSTAGE\\*.*",
            1,
            {{"\\KELSTAGE\\OLD.TXT", "staged\r\n"}},
            {},
            "",
            "Nothing erased",
            ""},
        Row{"\\SRC",
            "erase /p A.TXT",
            1,
            {{"\\SRC\\A.TXT", "alpha\r\n"}},
            {},
            "",
            "Unknown switch"}));

INSTANTIATE_TEST_SUITE_P(
    Copy, BuiltinCommand,
    ::testing::Values(
        Row{"\\SRC",
            "copy A.TXT \\DEST",
            0,
            {{"\\DEST\\A.TXT", "alpha\r\n"}},
            {},
            "",
            "1 file copied"},
        Row{"\\SRC", "copy A.TXT C:\\DEST", 0, {{"\\DEST\\A.TXT", "alpha\r\n"}}},
        Row{"\\SRC", "copy B.TXT \\kelstage", 0, {{"\\KELSTAGE\\B.TXT", kBinary}}},
        Row{"\\SRC", "copy B.TXT \\", 0, {{"\\B.TXT", kBinary}}},
        Row{"\\SRC", "copy a.txt c.txt", 0, {{"\\SRC\\C.TXT", "alpha\r\n"}}},
        Row{"\\SRC", "copy A.TXT D:", 0, {}, {}, "", "1 file copied"},
        Row{"\\DEST", "copy \\SRC\\A.TXT", 0, {{"\\DEST\\A.TXT", "alpha\r\n"}}},
        Row{"\\SRC",
            "copy *.TXT \\DEST",
            0,
            {{"\\DEST\\A.TXT", "alpha\r\n"}, {"\\DEST\\B.TXT", kBinary}},
            {},
            "",
            "2 files copied"},
        Row{"\\SRC", "copy R.DAT \\DEST", 0, {{"\\DEST\\R.DAT", "read only\r\n"}}},
        Row{"\\SRC", "copy A.TXT \\SRC", 1, {{"\\SRC\\A.TXT", "alpha\r\n"}}, {}, "", "onto itself"},
        Row{"\\SRC", "copy a.txt A.TXT", 1, {{"\\SRC\\A.TXT", "alpha\r\n"}}, {}, "", "onto itself"},
        Row{"\\SRC", "copy A.TXT \\NODIR\\A.TXT", 1, {}, {}, "", "path not found"},
        Row{"\\SRC", "copy NONE.TXT \\DEST", 1, {}, {"\\DEST\\NONE.TXT"}, "", "file not found"},
        // Joins are text copies: each file up to its end mark, one mark at the end; /B keeps
        // every byte. Several files onto one name are joined too.
        Row{"\\SRC", "copy *.TXT \\DEST\\ONE.TXT", 0, {{"\\DEST\\ONE.TXT", kJoinedText}}},
        Row{"\\SRC", "copy a.txt+b.txt \\DEST\\J.TXT", 0, {{"\\DEST\\J.TXT", kJoinedText}}},
        Row{"\\SRC", "copy a.txt + b.txt \\DEST", 0, {{"\\DEST\\A.TXT", kJoinedText}}},
        Row{"\\SRC",
            "copy /b A.TXT +B.TXT \\DEST\\J.BIN",
            0,
            {{"\\DEST\\J.BIN", "alpha\r\n" + kBinary}},
            {},
            "",
            "1 file copied"},
        Row{"\\SRC", "copy A.TXT+B.TXT/B", 0, {{"\\SRC\\A.TXT", "alpha\r\n" + kBinary}}},
        Row{"\\SRC",
            "copy a.txt+none.txt+b.txt \\DEST\\J.TXT",
            1,
            {{"\\DEST\\J.TXT", kJoinedText}},
            {},
            "",
            "none.txt: file not found"},
        // A single copy with /A is a text copy.
        Row{"\\SRC", "copy b.txt/a \\DEST", 0, {{"\\DEST\\B.TXT", std::string("B\r\n\0\x1a", 5)}}},
        // Wildcards in the target make each name from the source's.
        Row{"\\SRC",
            "copy *.TXT \\DEST\\*.OLD",
            0,
            {{"\\DEST\\A.OLD", "alpha\r\n"}, {"\\DEST\\B.OLD", kBinary}},
            {},
            "",
            "2 files copied"},
        Row{"\\SRC", "copy A.TXT ?.BAK", 0, {{"\\SRC\\A.BAK", "alpha\r\n"}}},
        // /-Y asks before a file is replaced; /Y does not.
        Row{"\\SRC",
            "copy /-y B.TXT A.TXT",
            0,
            {{"\\SRC\\A.TXT", "alpha\r\n"}},
            {},
            "",
            "Overwrite C:\\SRC\\A.TXT (Yes/No/All)? n\r\n0 files copied",
            "n\n"},
        Row{"\\SRC", "copy /-Y B.TXT A.TXT", 0, {{"\\SRC\\A.TXT", kBinary}}, {}, "", "", "y\n"},
        Row{"\\SRC", "copy /-y /y B.TXT A.TXT", 0, {{"\\SRC\\A.TXT", kBinary}}},
        Row{"\\SRC", "copy /x A.TXT \\DEST", 1, {}, {"\\DEST\\A.TXT"}, "", "Unknown switch /X"},
        // Devices: NUL swallows and reads as empty, the printer is not there. No host file of
        // their names is ever made.
        Row{"\\SRC", "copy A.TXT NUL", 0, {}, {"\\SRC\\NUL"}, "", "1 file copied"},
        Row{"\\SRC", "copy A.TXT \\DEST\\nul.txt", 0, {}, {"\\DEST\\NUL.TXT"}},
        Row{"\\SRC", "copy NUL \\DEST\\EMPTY.TXT", 0, {{"\\DEST\\EMPTY.TXT", ""}}},
        Row{"\\SRC",
            "copy A.TXT LPT1",
            1,
            {},
            {"\\SRC\\LPT1"},
            "",
            "Write fault error writing device LPT1"},
        // A read-only target keeps its bytes.
        Row{"\\SRC",
            "copy A.TXT R.DAT",
            1,
            {{"\\SRC\\R.DAT", "read only\r\n"}},
            {},
            "",
            "access denied"}));

INSTANTIATE_TEST_SUITE_P(
    Directories, BuiltinCommand,
    ::testing::Values(Row{"\\KEL", "md\\newdir", 0, {}, {}, "", ""},
                      Row{"\\KEL",
                          "md\\kelstage",
                          1,
                          {{"\\KELSTAGE\\OLD.TXT", "staged\r\n"}},
                          {},
                          "",
                          "exists already"},
                      Row{"\\KEL", "mkdir \\NODIR\\SUB", 1, {}, {"\\NODIR"}, "", "path not found"},
                      Row{"\\KEL", "rd\\empty", 0, {}, {"\\EMPTY"}},
                      Row{"\\KEL", "rmdir \\EMPTY", 0, {}, {"\\EMPTY"}},
                      Row{"\\KEL",
                          "rd\\kelstage",
                          1,
                          {{"\\KELSTAGE\\OLD.TXT", "staged\r\n"}},
                          {},
                          "",
                          "directory not empty"},
                      Row{"\\EMPTY", "rd\\empty", 1, {}, {}, "", "current directory"},
                      Row{"\\KEL", "rd\\nodir", 1, {}, {}, "", "no such directory"},
                      Row{"\\KEL", "rd \\", 1, {}, {}, "", "access denied"}));

// REN renames files alone: a directory named is not found as a file, and what it holds keeps
// its names (MOVE renames a directory); a path into one still picks its files.
INSTANTIATE_TEST_SUITE_P(
    Rename, BuiltinCommand,
    ::testing::Values(
        Row{"\\KEL",
            "ren \\SRC NEWNAME",
            1,
            {{"\\SRC\\A.TXT", "alpha\r\n"}, {"\\SRC\\B.TXT", kBinary}},
            {"\\SRC\\NEWNAME", "\\NEWNAME"},
            "",
            "File not found"},
        Row{"\\SRC",
            "rename ..\\kelstage\\ X.Y",
            1,
            {{"\\KELSTAGE\\OLD.TXT", "staged\r\n"}},
            {"\\KELSTAGE\\X.Y", "\\X.Y"},
            "",
            "File not found"},
        Row{"\\", "ren SRC\\*.TXT *.OLD", 0, {{"\\SRC\\A.OLD", "alpha\r\n"}}, {"\\SRC\\A.TXT"}},
        Row{"\\",
            "ren K*.* *.OLD",
            1,
            {{"\\KELSTAGE\\OLD.TXT", "staged\r\n"}},
            {"\\KELSTAGE.OLD"},
            "",
            "File not found"}));

INSTANTIATE_TEST_SUITE_P(
    ChangeDirectory, BuiltinCommand,
    ::testing::Values(
        Row{"\\KEL", "cd\\src", 0, {}, {}, "C:\\SRC"}, Row{"\\SRC", "cd..", 0, {}, {}, "C:\\"},
        Row{"\\KEL", "chdir \\DEST", 0, {}, {}, "C:\\DEST"},
        Row{"\\KEL", "chdir C:\\DEST", 0, {}, {}, "C:\\DEST"},
        Row{"\\KEL", "cd ..\\src", 0, {}, {}, "C:\\SRC"},
        Row{"\\KEL", "cd\\nodir", 1, {}, {}, "", "no such directory"},
        Row{"\\KEL", "cd \\KEL\\KELCOM.DAT", 1, {}, {}, "", "no such directory"},
        Row{"\\KEL", "cd", 0, {}, {}, "", "C:\\KEL\r\n"},
        Row{"\\KEL", "chdir ", 0, {}, {}, "", "C:\\KEL\r\n"},
        Row{"\\KEL", "cd d:", 0, {}, {}, "", "D:\\\r\n"},
        // Another drive's directory changes; the current drive and its directory stay.
        Row{"\\KEL", "cd D:\\X", 0, {}, {}, "C:\\KEL", "", "", "D:\\X"},
        Row{"\\KEL", "cd Q:\\X", 1, {}, {}, "", "no drive Q:"},
        Row{"\\KEL", "D:", 0, {}, {}, "D:\\"}, Row{"\\KEL", "q:", 1, {}, {}, "", "no drive Q:"}));

TEST(CopyCommand, TheCopyOfAReadOnlyFileCanBeWritten) {
  CommandMachine machine;
  machine.write("\\KEL\\R.DAT", "read only\r\n");
  ::chmod(machine.host("\\KEL\\R.DAT").c_str(), 0444);
  machine.make_directory("\\DEST");

  ASSERT_EQ(machine.command("copy R.DAT \\DEST").status, 0);

  struct stat info;
  ASSERT_EQ(::stat(machine.host("\\DEST\\R.DAT").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

TEST(CopyCommand, NewNamesAreUpperCaseAndKeepTheSourceTime) {
  CommandMachine machine;
  machine.write("\\KEL\\lower.txt", "x");
  std::unique_ptr<HostPlatform> platform = machine.machine().open();
  ASSERT_EQ(platform->set_modified("LOWER.TXT", 1000000000), DosError::none);
  machine.make_directory("\\DEST");

  ASSERT_EQ(machine.command("copy lower.txt \\DEST").status, 0);

  EXPECT_TRUE(machine.exists("\\DEST\\LOWER.TXT"));
  EXPECT_EQ(platform->file_info("\\DEST\\LOWER.TXT")->modified, 1000000000);
}

TEST(DirAndType, ShowTheDirectoryAndTheBytes) {
  CommandMachine machine;
  machine.write("\\KEL\\NOTE.TXT", "line one\r\nline two\r\n");
  machine.make_directory("\\KEL\\SUB");

  ProcessOutput listing = machine.command("dir");
  EXPECT_EQ(listing.status, 0);
  EXPECT_NE(listing.out.find("Directory of C:\\KEL"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("NOTE     TXT"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("<DIR>"), std::string::npos) << listing.out;

  EXPECT_EQ(machine.command("type note.txt").out, "line one\r\nline two\r\n");
  ProcessOutput missing = machine.command("type none.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("file not found"), std::string::npos) << missing.out;
  EXPECT_EQ(machine.command("dir \\NODIR").status, 1);
  EXPECT_EQ(machine.command("dir *.ZZZ").status, 1);
}

TEST(Echo, PrintsTheRestOfTheLine) {
  CommandMachine machine;
  EXPECT_EQ(machine.command("echo hello  world").out, "hello  world\r\n");
  EXPECT_EQ(machine.command("echo.").out, "\r\n");
  EXPECT_EQ(machine.command("echo off").out, "");
}

}  // namespace
}  // namespace kel::testing
