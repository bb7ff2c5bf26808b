// XCOPY, MOVE and DELTREE on a real machine: the main forms and refusals of each, their
// errorlevels, and links inside a tree that lead out of the machine, which none of them follows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/command/command_machine.h"

namespace kel::testing {
namespace {

// Every row starts on the same machine: \SRC with two files, SUB\C.TXT, a read-only
// SUB\R.TXT, SUB\DEEP\D.TXT and an empty HOLLOW; \OUT with an A.TXT of its own and a read-only
// R.TXT; an empty \DEST; drive D: empty. A path "D:\X" is on drive D, any other on C.
struct Row {
  std::string start;  // the current directory of C: when the line runs
  std::string line;
  int status;  // the errorlevel
  std::map<std::string, std::string> files_after = {};
  std::vector<std::string> absent_after = {};
  std::vector<std::string> output_has = {};
  std::string input = "";
  std::vector<std::string> directories_after = {};
  std::vector<std::string> output_lacks = {};
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.start << "> " << row.line; }

class TreeCommand : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    machine.make_directory("\\SRC");
    machine.write("\\SRC\\A.TXT", "a");
    machine.write("\\SRC\\B.DAT", "b");
    machine.make_directory("\\SRC\\SUB");
    machine.write("\\SRC\\SUB\\C.TXT", "c");
    machine.write("\\SRC\\SUB\\R.TXT", "r");
    ::chmod(machine.host("\\SRC\\SUB\\R.TXT").c_str(), 0444);
    machine.make_directory("\\SRC\\SUB\\DEEP");
    machine.write("\\SRC\\SUB\\DEEP\\D.TXT", "d");
    machine.make_directory("\\SRC\\HOLLOW");
    machine.make_directory("\\OUT");
    machine.write("\\OUT\\A.TXT", "old");
    machine.write("\\OUT\\R.TXT", "kept");
    ::chmod(machine.host("\\OUT\\R.TXT").c_str(), 0444);
    machine.make_directory("\\DEST");
    drive_d = machine.machine().mount('D');
  }

  std::string host(const std::string& path) const {
    if (path.rfind("D:", 0) != 0) return machine.host(path);
    std::string host_path = drive_d;
    for (char c : path.substr(2)) host_path += c == '\\' ? '/' : c;
    return host_path;
  }

  CommandMachine machine;
  std::string drive_d;
};

TEST_P(TreeCommand, LeavesTheFilesExpected) {
  const Row& row = GetParam();
  machine.change_directory(row.start);
  ProcessOutput result = machine.command(row.line, row.input);

  EXPECT_EQ(result.status, row.status) << result.out << result.err;
  for (const std::string& piece : row.output_has) {
    EXPECT_NE(result.out.find(piece), std::string::npos) << piece << "\n" << result.out;
  }
  for (const std::string& piece : row.output_lacks) {
    EXPECT_EQ(result.out.find(piece), std::string::npos) << piece << "\n" << result.out;
  }
  EXPECT_EQ(result.err, "");
  for (const auto& [path, bytes] : row.files_after) {
    ASSERT_TRUE(file_exists(host(path))) << path << "\n" << result.out;
    EXPECT_EQ(read_file(host(path)), bytes) << path;
  }
  for (const std::string& path : row.directories_after) {
    struct stat info;
    EXPECT_TRUE(::stat(host(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << path;
  }
  for (const std::string& path : row.absent_after) {
    EXPECT_FALSE(file_exists(host(path))) << path << "\n" << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Xcopy, TreeCommand,
    ::testing::Values(
        // A directory stands for its files; a trailing backslash makes the target unasked.
        Row{"\\",
            "xcopy \\src \\new\\",
            0,
            {{"\\NEW\\A.TXT", "a"}, {"\\NEW\\B.DAT", "b"}},
            {"\\NEW\\SUB"},
            {"Reading source file(s)...\r\n\\src\\A.TXT\r\n\\src\\B.DAT\r\n        2 File(s) "
             "copied\r\n"}},
        // A missing target of several files is asked about; /S leaves the empty HOLLOW out.
        Row{"\\",
            "xcopy \\src \\new /s",
            0,
            {{"\\NEW\\SUB\\C.TXT", "c"},
             {"\\NEW\\SUB\\R.TXT", "r"},
             {"\\NEW\\SUB\\DEEP\\D.TXT", "d"}},
            {"\\NEW\\HOLLOW"},
            {"Does \\new specify a file name\r\nor directory name on the target\r\n(F = file, D = "
             "directory)?D\r\n",
             "\\src\\SUB\\DEEP\\D.TXT", "5 File(s) copied"},
            "x\nD\n"},
        Row{"\\",
            "xcopy \\src \\new\\ /s /e",
            0,
            {{"\\NEW\\SUB\\DEEP\\D.TXT", "d"}},
            {},
            {"5 File(s) copied"},
            "",
            {"\\NEW\\HOLLOW"}},
        // A pattern picks the same names in every subdirectory.
        Row{"\\",
            "xcopy \\src\\*.txt \\new\\ /s",
            0,
            {{"\\NEW\\A.TXT", "a"}, {"\\NEW\\SUB\\C.TXT", "c"}, {"\\NEW\\SUB\\DEEP\\D.TXT", "d"}},
            {"\\NEW\\B.DAT"}},
        // Relative names are shown as given.
        Row{"\\SRC",
            "xcopy sub\\ d:\\keep\\ /s",
            0,
            {{"D:\\KEEP\\C.TXT", "c"}, {"D:\\KEEP\\DEEP\\D.TXT", "d"}},
            {},
            {"sub\\C.TXT\r\n", "sub\\DEEP\\D.TXT\r\n"}},
        Row{"\\", "xcopy \\src\\*.txt \\new\\*.bak", 0, {{"\\NEW\\A.BAK", "a"}}},
        // One file onto a missing name is a file; several onto a file answered F go in turn.
        Row{"\\",
            "xcopy \\src\\a.txt \\one.txt",
            0,
            {{"\\ONE.TXT", "a"}},
            {},
            {},
            "",
            {},
            {"specify"}},
        Row{"\\",
            "xcopy \\src\\*.* \\one.txt",
            0,
            {{"\\ONE.TXT", "b"}},
            {},
            {"2 File(s) copied"},
            "f\n"},
        // Without /Y, outside a batch file, XCOPY asks before replacing a file.
        Row{"\\",
            "xcopy \\src\\a.txt \\out",
            0,
            {{"\\OUT\\A.TXT", "old"}},
            {},
            {"Overwrite C:\\OUT\\A.TXT (Yes/No/All)? n\r\n", "0 File(s) copied"},
            "n\n"},
        Row{"\\",
            "xcopy \\src\\a.txt \\out",
            0,
            {{"\\OUT\\A.TXT", "a"}},
            {},
            {"1 File(s) copied"},
            "y\n"},
        Row{"\\",
            "xcopy \\src\\a.txt \\out /y",
            0,
            {{"\\OUT\\A.TXT", "a"}},
            {},
            {},
            "",
            {},
            {"Overwrite"}},
        Row{"\\",
            "xcopy \\src\\*.txt \\out /-y /s /y",
            0,
            {{"\\OUT\\A.TXT", "a"}},
            {},
            {},
            "",
            {},
            {"Overwrite"}},
        // /P asks for each file.
        Row{"\\",
            "xcopy \\src\\*.* \\new\\ /p",
            0,
            {{"\\NEW\\A.TXT", "a"}},
            {"\\NEW\\B.DAT"},
            {"\\src\\A.TXT (Y/N)?y\r\n\\src\\B.DAT (Y/N)?n\r\n        1 File(s) copied"},
            "y\nn\n"},
        Row{"\\", "xcopy \\src\\*.* \\new\\ /v /d:1-1-1990", 0, {{"\\NEW\\B.DAT", "b"}}},
        Row{"\\",
            "xcopy \\src\\*.* \\new\\ /d:12-31-2098",
            1,
            {},
            {"\\NEW"},
            {"File not found - \\src\\*.*\r\n        0 File(s) copied"}},
        // Refusals copy nothing.
        Row{"\\",
            "xcopy \\src \\src\\sub\\copy\\ /s",
            4,
            {},
            {"\\SRC\\SUB\\COPY"},
            {"Cannot perform a cyclic copy"}},
        Row{"\\",
            "xcopy \\src \\src\\new /e",
            4,
            {},
            {"\\SRC\\NEW"},
            {"Cannot perform a cyclic copy"},
            "d\n",
            {},
            {"specify"}},
        Row{"\\SRC", "xcopy a.txt", 4, {}, {}, {"File cannot be copied onto itself"}},
        Row{"\\",
            "xcopy \\src\\none.txt \\new\\",
            1,
            {},
            {"\\NEW"},
            {"File not found - \\src\\none.txt"}},
        Row{"\\", "xcopy \\nodir\\*.* \\new\\", 4, {}, {"\\NEW"}, {"Invalid path"}},
        Row{"\\", "xcopy \\src \\new\\ /s /q", 4, {}, {"\\NEW"}, {"Invalid switch - /Q"}},
        Row{"\\", "xcopy \\src\\*.*/a \\new\\", 4, {}, {"\\NEW"}, {"Invalid switch - /A"}},
        Row{"\\", "xcopy", 4, {}, {}, {"Invalid number of parameters"}},
        Row{"\\", "xcopy a b c", 4, {}, {}, {"Invalid number of parameters"}},
        Row{"\\",
            "xcopy \\src\\a.txt \\out\\r.txt /y",
            5,
            {{"\\OUT\\R.TXT", "kept"}},
            {},
            {"access denied"}}));

INSTANTIATE_TEST_SUITE_P(
    Move, TreeCommand,
    ::testing::Values(
        // An existing file is replaced after the question, or unasked with /Y, as DOS's MOVE
        // does outside a batch file.
        Row{"\\",
            "move \\src\\a.txt \\out",
            0,
            {{"\\OUT\\A.TXT", "a"}},
            {"\\SRC\\A.TXT"},
            {"Overwrite C:\\OUT\\A.TXT (Yes/No/All)? y\r\nC:\\SRC\\A.TXT => C:\\OUT\\A.TXT "
             "[ok]\r\n"},
            "y\n"},
        Row{"\\",
            "move /y \\src\\a.txt \\out",
            0,
            {{"\\OUT\\A.TXT", "a"}},
            {"\\SRC\\A.TXT"},
            {"C:\\SRC\\A.TXT => C:\\OUT\\A.TXT [ok]\r\n"}},
        Row{"\\",
            "move /-y \\src\\a.txt \\out",
            0,
            {{"\\OUT\\A.TXT", "old"}, {"\\SRC\\A.TXT", "a"}},
            {},
            {"Overwrite C:\\OUT\\A.TXT (Yes/No/All)? n"},
            "n\n"},
        Row{"\\SRC",
            "move a.txt, b.dat \\dest",
            0,
            {{"\\DEST\\A.TXT", "a"}, {"\\DEST\\B.DAT", "b"}},
            {"\\SRC\\A.TXT", "\\SRC\\B.DAT"},
            {"C:\\SRC\\B.DAT => C:\\DEST\\B.DAT [ok]"}},
        Row{"\\", "move \\src\\*.* \\dest\\", 0, {{"\\DEST\\B.DAT", "b"}}, {"\\SRC\\B.DAT"}},
        Row{"\\", "move \\src\\a.txt \\dest\\z.txt", 0, {{"\\DEST\\Z.TXT", "a"}}, {"\\SRC\\A.TXT"}},
        // Onto another drive: copied whole, then deleted.
        Row{"\\",
            "move \\src\\a.txt d:",
            0,
            {{"D:\\A.TXT", "a"}},
            {"\\SRC\\A.TXT"},
            {"C:\\SRC\\A.TXT => D:\\A.TXT [ok]"}},
        Row{"\\",
            "move \\src\\sub\\r.txt d:\\",
            1,
            {{"\\SRC\\SUB\\R.TXT", "r"}},
            {"D:\\R.TXT"},
            {"[access denied]"}},
        // A directory takes a new name on its drive, everything in it kept.
        Row{"\\",
            "move \\src \\moved",
            0,
            {{"\\MOVED\\A.TXT", "a"},
             {"\\MOVED\\SUB\\R.TXT", "r"},
             {"\\MOVED\\SUB\\DEEP\\D.TXT", "d"}},
            {"\\SRC"},
            {"C:\\SRC => C:\\MOVED [ok]"},
            "",
            {"\\MOVED\\HOLLOW"}},
        Row{"\\",
            "move \\src \\dest",
            1,
            {{"\\SRC\\A.TXT", "a"}},
            {"\\DEST\\A.TXT"},
            {"C:\\SRC => C:\\DEST [Unable to create destination]"}},
        Row{"\\", "move \\src d:\\src", 1, {{"\\SRC\\A.TXT", "a"}}, {"D:\\SRC"}, {"another drive"}},
        Row{"\\SRC\\SUB",
            "move \\src \\moved",
            1,
            {{"\\SRC\\A.TXT", "a"}},
            {"\\MOVED"},
            {"directory is current"}},
        Row{"\\",
            "move \\src\\sub \\src\\sub\\deep\\x",
            1,
            {{"\\SRC\\SUB\\C.TXT", "c"}},
            {},
            {"into itself"}},
        // Refusals.
        Row{"\\",
            "move /y \\src\\a.txt \\out\\r.txt",
            1,
            {{"\\OUT\\R.TXT", "kept"}, {"\\SRC\\A.TXT", "a"}},
            {},
            {"[access denied]"}},
        Row{"\\",
            "move \\src\\*.* \\none",
            1,
            {{"\\SRC\\A.TXT", "a"}},
            {"\\NONE"},
            {"Cannot move multiple files to a single file"}},
        Row{"\\", "move \\src\\none.txt \\dest", 1, {}, {}, {"File not found - \\src\\none.txt"}},
        Row{"\\",
            "move \\src\\a.txt",
            1,
            {{"\\SRC\\A.TXT", "a"}},
            {},
            {"Required parameter missing"}},
        Row{"\\",
            "move \\src\\a.txt \\dest /q",
            1,
            {{"\\SRC\\A.TXT", "a"}},
            {},
            {"Invalid switch - /Q"}}));

INSTANTIATE_TEST_SUITE_P(
    Deltree, TreeCommand,
    ::testing::Values(
        // Read-only files inside go too.
        Row{"\\",
            "deltree /y \\src",
            0,
            {},
            {"\\SRC"},
            {"Deleting \\src...\r\n"},
            "",
            {},
            {"[yn]"}},
        Row{"\\",
            "deltree \\src",
            0,
            {{"\\SRC\\SUB\\R.TXT", "r"}},
            {},
            {"Delete directory \"\\src\" and all its subdirectories? [yn] n\r\n"},
            "n\n",
            {},
            {"Deleting"}},
        Row{"\\", "deltree \\src", 0, {}, {"\\SRC"}, {"[yn] y\r\nDeleting \\src..."}, "y\n"},
        // A pattern: each match, file or directory, with its own question.
        Row{"\\",
            "deltree \\src\\*.*",
            0,
            {{"\\SRC\\B.DAT", "b"}},
            {"\\SRC\\A.TXT", "\\SRC\\SUB"},
            {"Delete file \"\\src\\A.TXT\"? [yn] y\r\nDeleting \\src\\A.TXT...\r\nDelete file "
             "\"\\src\\B.DAT\"? [yn] n\r\n",
             "Delete directory \"\\src\\SUB\""},
            "y\nn\nn\ny\n",
            {"\\SRC\\HOLLOW"}},
        Row{"\\SRC",
            "deltree /y sub\\deep a.txt",
            0,
            {{"\\SRC\\SUB\\C.TXT", "c"}},
            {"\\SRC\\SUB\\DEEP", "\\SRC\\A.TXT"},
            {"Deleting sub\\deep...", "Deleting a.txt..."}},
        Row{"\\", "deltree /y \\nothing", 0},
        // The roots and the current directories stay.
        Row{"\\", "deltree /y \\", 1, {{"\\SRC\\A.TXT", "a"}}, {}, {"root directory"}},
        Row{"\\", "deltree /y d:", 1, {}, {}, {"root directory"}},
        Row{"\\SRC\\SUB",
            "deltree /y \\src",
            1,
            {{"\\SRC\\SUB\\C.TXT", "c"}},
            {},
            {"C:\\SRC\\SUB is the current directory of drive C:"}},
        Row{"\\SRC", "deltree /y .", 1, {{"\\SRC\\A.TXT", "a"}}, {}, {"current directory"}},
        Row{"\\", "deltree /q \\src", 1, {{"\\SRC\\A.TXT", "a"}}, {}, {"Invalid switch - /Q"}},
        Row{"\\", "deltree /y", 1, {}, {}, {"Required parameter missing"}}));

// The commands set the errorlevel IF ERRORLEVEL tests, and in a batch file XCOPY and MOVE replace
// files unasked, as DOS's do.
TEST_F(TreeCommand, SetTheErrorlevelAndReplaceUnaskedInBatchFiles) {
  machine.write("\\T.BAT",
                "@echo off\r\n"
                "xcopy \\src\\a.txt \\out\r\n"
                "if not errorlevel 1 echo copied\r\n"
                "xcopy \\src\\none.txt \\out\r\n"
                "if errorlevel 1 if not errorlevel 2 echo none found\r\n"
                "xcopy \\src /z\r\n"
                "if errorlevel 4 echo bad switch\r\n"
                "move \\src\\none.txt \\out\r\n"
                "if errorlevel 1 echo move failed\r\n"
                "move \\src\\b.dat \\out\\a.txt\r\n"
                "deltree /y \\dest\r\n"
                "if not errorlevel 1 echo deleted\r\n");
  machine.change_directory("\\");
  ProcessOutput result = machine.command("t");
  EXPECT_NE(result.out.find("copied\r\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Overwrite"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("none found\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("bad switch\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("move failed\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("deleted\r\n"), std::string::npos) << result.out;
  EXPECT_EQ(machine.read("\\OUT\\A.TXT"), "b");
  EXPECT_FALSE(machine.exists("\\DEST"));
}

// A host folder outside the machine, reached by a link inside \SRC\SUB: its canary must be
// neither copied, changed, deleted nor even read.
class LinkOutOfTheMachine : public TreeCommand {
 protected:
  void SetUp() override {
    TreeCommand::SetUp();
    outside = machine.machine().folder() + "/outside";
    make_folder(outside);
    write_file(outside + "/CANARY.TXT", "still here");
    ASSERT_EQ(::symlink(outside.c_str(), machine.host("\\SRC\\SUB\\AWAY").c_str()), 0);
    before = folder_contents(outside);
    // Reading the canary or listing its folder would move these access times on.
    struct timespec long_ago[2] = {{978307200, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (outside + "/CANARY.TXT").c_str(), long_ago, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, outside.c_str(), long_ago, 0), 0);
  }

  void expect_outside_untouched() {
    struct stat canary, folder;
    ASSERT_EQ(::stat((outside + "/CANARY.TXT").c_str(), &canary), 0);
    ASSERT_EQ(::stat(outside.c_str(), &folder), 0);
    EXPECT_EQ(canary.st_atime, 978307200) << "the canary was read";
    EXPECT_EQ(folder.st_atime, 978307200) << "the outside folder was listed";
    EXPECT_EQ(folder_contents(outside), before);
  }

  std::string outside;
  std::map<std::string, std::string> before;
};

TEST_F(LinkOutOfTheMachine, XcopyDoesNotFollowIt) {
  machine.change_directory("\\");
  ProcessOutput result = machine.command("xcopy \\src \\new\\ /s /e");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("5 File(s) copied"), std::string::npos) << result.out;
  EXPECT_EQ(machine.read("\\NEW\\SUB\\DEEP\\D.TXT"), "d");
  EXPECT_FALSE(machine.exists("\\NEW\\SUB\\AWAY"));
  expect_outside_untouched();
}

TEST_F(LinkOutOfTheMachine, DeltreeLeavesItAndWhatItLeadsTo) {
  machine.change_directory("\\");
  ProcessOutput result = machine.command("deltree /y \\src");
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(result.out.find("Left the link \\src\\SUB\\AWAY"), std::string::npos) << result.out;
  // Everything else of the tree is gone; the link and the directories that hold it stay.
  EXPECT_FALSE(machine.exists("\\SRC\\A.TXT"));
  EXPECT_FALSE(machine.exists("\\SRC\\SUB\\DEEP"));
  EXPECT_FALSE(machine.exists("\\SRC\\SUB\\R.TXT"));
  struct stat link;
  EXPECT_EQ(::lstat(machine.host("\\SRC\\SUB\\AWAY").c_str(), &link), 0);
  expect_outside_untouched();
}

// A directory takes its new name in one step, the link in it as an entry: nothing outside is
// read or moved, and the link leads nowhere from its new place either.
TEST_F(LinkOutOfTheMachine, MoveRenamesTheTreeAndLeavesWhatTheLinkLeadsTo) {
  machine.change_directory("\\");
  ProcessOutput result = machine.command("move \\src \\moved");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_FALSE(machine.exists("\\SRC"));
  EXPECT_TRUE(machine.exists("\\MOVED\\A.TXT"));
  EXPECT_NE(machine.command("type \\moved\\sub\\away\\canary.txt").out.find("access denied"),
            std::string::npos);
  expect_outside_untouched();
}

// Links within the drive: one to a file goes as an entry, its file kept; one to a directory is
// never entered.
TEST_F(TreeCommand, DeltreeRemovesLinksAsEntriesWithoutEnteringThem) {
  machine.write("\\KEEP.TXT", "kept");
  machine.make_directory("\\KEEPDIR");
  machine.write("\\KEEPDIR\\F.TXT", "f");
  ASSERT_EQ(::symlink("../../KEEP.TXT", machine.host("\\SRC\\SUB\\FILE.LNK").c_str()), 0);
  ASSERT_EQ(::symlink(machine.host("\\KEEPDIR").c_str(), machine.host("\\SRC\\DIR.LNK").c_str()),
            0);
  machine.change_directory("\\");
  ProcessOutput result = machine.command("deltree /y \\src");
  struct stat link;
  EXPECT_NE(::lstat(machine.host("\\SRC\\SUB\\FILE.LNK").c_str(), &link), 0) << result.out;
  EXPECT_EQ(machine.read("\\KEEP.TXT"), "kept");
  EXPECT_EQ(machine.read("\\KEEPDIR\\F.TXT"), "f");
  EXPECT_FALSE(machine.exists("\\SRC\\SUB"));
}

}  // namespace
}  // namespace kel::testing
