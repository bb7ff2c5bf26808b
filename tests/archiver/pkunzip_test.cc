// pkunzip on archives of the Debian zip tool: whole unpacking, the report in a file, filespecs
// and target, the overwrite questions and names found whatever their case.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/archiver/archiver_machine.h"
#include "tests/archiver/raw_zip.h"

namespace kel::testing {
namespace {

// An even second, since DOS times in archives count in steps of two.
constexpr std::time_t kWhen = 1589000000;

std::string numbers(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\r\n";
  return text;
}

class PkunzipTest : public ::testing::Test {
 protected:
  // The source files every archive of the table is made from.
  void SetUp() override {
    make_folder(m.src() + "/sub");
    write_file(m.src() + "/a.txt", "hello\r\n");
    write_file(m.src() + "/numbers.txt", numbers(3000));
    write_file(m.src() + "/sub/deep.txt", "below\r\n");
    write_file(m.src() + "/prog", "#!/bin/sh\necho run\n");
    shell("chmod 755 '" + m.src() + "/prog' && chmod 644 '" + m.src() + "/a.txt'");
    for (const char* name : {"a.txt", "numbers.txt", "sub/deep.txt", "prog"}) {
      set_modified(m.src() + "/" + name, kWhen);
    }
  }

  // Runs the Debian zip tool in the source folder.
  void debian_zip(const std::string& archive, const std::string& options) {
    shell("cd '" + m.src() + "' && zip -q " + options + " '" + m.work() + "/" + archive + "' " +
          "a.txt numbers.txt sub/deep.txt prog");
  }

  ArchiverMachine m;
};

TEST_F(PkunzipTest, ArchivesOfTheDebianZipToolUnpackWhole) {
  struct Case {
    std::string zip_options;
    std::vector<std::string> pkunzip_options;
    std::map<std::string, std::string> files;  // below C:\WORK, besides the archive
  };
  const std::map<std::string, std::string> flat = {{"A.TXT", "hello\r\n"},
                                                   {"NUMBERS.TXT", numbers(3000)},
                                                   {"DEEP.TXT", "below\r\n"},
                                                   {"PROG", "#!/bin/sh\necho run\n"}};
  std::map<std::string, std::string> kept = flat;
  kept.erase("DEEP.TXT");
  kept["SUB/DEEP.TXT"] = "below\r\n";
  const std::vector<Case> cases = {
      {"-0", {}, flat},      // stored
      {"-9", {}, flat},      // deflated
      {"-fz", {}, flat},     // ZIP64 records
      {"-r", {"-d"}, kept},  // directories kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("zip " + c.zip_options);
    shell("rm -rf '" + m.work() + "' && mkdir '" + m.work() + "'");
    debian_zip("T.ZIP", c.zip_options);
    std::vector<std::string> args = c.pkunzip_options;
    args.push_back("T");  // found as T.ZIP
    ProcessOutput result = m.pkunzip(args);
    EXPECT_EQ(result.status, 0) << result.out;

    std::map<std::string, std::string> on_disk = files_under(m.work());
    on_disk.erase("T.ZIP");
    EXPECT_EQ(on_disk, c.files) << result.out;
    EXPECT_TRUE(is_executable(m.work() + "/PROG"));
    EXPECT_FALSE(is_executable(m.work() + "/A.TXT"));
    EXPECT_EQ(modified(m.work() + "/NUMBERS.TXT"), kWhen);

    // The report names exactly the files written, as the machine spells them.
    std::vector<std::string> names = reported_names(result.out);
    std::vector<std::string> expected;
    for (const auto& [path, bytes] : c.files) {
      std::string dos = path;
      std::replace(dos.begin(), dos.end(), '/', '\\');
      expected.push_back(dos);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected) << result.out;
  }
}

TEST_F(PkunzipTest, ReportRedirectedToAFileNamesTheFilesWritten) {
  debian_zip("GAME.ZIP", "");
  // As the suite runs it: standard output into a file, standard input not a terminal.
  shell("cd '" + m.work() + "' && '" + program("pkunzip") + "' GAME.ZIP > kel2zip.dat < /dev/null");
  std::string report = read_file(m.work() + "/kel2zip.dat");
  EXPECT_EQ(reported_names(report),
            (std::vector<std::string>{"A.TXT", "NUMBERS.TXT", "DEEP.TXT", "PROG"}));
  for (std::size_t at = report.find('\n'); at != std::string::npos;
       at = report.find('\n', at + 1)) {
    EXPECT_EQ(report[at - 1], '\r') << "every line ends with CR LF";
  }
}

TEST_F(PkunzipTest, FileSpecsAndTargetPickMembersAndPlace) {
  debian_zip("T.ZIP", "");
  make_folder(m.work() + "/OUT");
  ProcessOutput result = m.pkunzip({"T.ZIP", "OUT\\", "*.TXT"});
  EXPECT_EQ(result.status, 0) << result.out;
  std::map<std::string, std::string> on_disk = files_under(m.work() + "/OUT");
  EXPECT_EQ(on_disk.size(), 3u);
  EXPECT_TRUE(on_disk.count("A.TXT") && on_disk.count("NUMBERS.TXT") && on_disk.count("DEEP.TXT"));
  EXPECT_EQ(reported_names(result.out).size(), 3u);

  ProcessOutput none = m.pkunzip({"T.ZIP", "*.EXE"});
  EXPECT_NE(none.status, 0);
  EXPECT_TRUE(reported_names(none.out).empty()) << none.out;
}

TEST_F(PkunzipTest, AnExtensionOtherThanZipIsUsedAsGiven) {
  debian_zip("ABCD.Z", "");
  ProcessOutput result = m.pkunzip({"ABCD.Z", "A.TXT"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(read_file(m.work() + "/A.TXT"), "hello\r\n");
  ProcessOutput missing = m.pkunzip({"ABCD"});  // neither ABCD nor ABCD.ZIP
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.out.find("No archive found"), std::string::npos) << missing.out;
}

TEST_F(PkunzipTest, OverwriteQuestionsTakeTheirAnswersFromStandardInput) {
  debian_zip("T.ZIP", "");
  struct Case {
    std::vector<std::string> options;
    std::string input;
    std::set<std::string> renewed;
    std::size_t questions;
  };
  const std::vector<Case> cases = {
      {{}, "y\nN\n", {"A.TXT"}, 3},                    // yes, no, then the end of input says no
      {{}, "nY", {"NUMBERS.TXT"}, 3},                  // one byte each, either case
      {{}, "a", {"A.TXT", "NUMBERS.TXT", "PROG"}, 1},  // all: no further questions
      {{}, "x", {}, 3},                                // anything else is no
      {{"-o"}, "", {"A.TXT", "NUMBERS.TXT", "PROG"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input " + c.input);
    for (const char* name : {"A.TXT", "NUMBERS.TXT", "PROG"}) {
      write_file(m.work() + "/" + name, "old");
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"T.ZIP", "A.TXT", "NUMBERS.TXT", "PROG"});
    ProcessOutput result = m.pkunzip(args, c.input);
    EXPECT_EQ(result.status, 0) << result.out;

    std::vector<std::string> names = reported_names(result.out);
    std::size_t questions = 0;
    std::vector<std::string> written;
    std::string line;
    for (char ch : result.out) {
      if (ch == '\n') continue;
      if (ch != '\r') {
        line += ch;
        continue;
      }
      if (line.size() > 24 && line[22] == '!') {
        ++questions;
        EXPECT_EQ(line[23], ' ');
      }
      if (line.size() > 13 && line[11] == ':') written.push_back(line.substr(13));
      line.clear();
    }
    EXPECT_EQ(questions, c.questions) << result.out;
    EXPECT_EQ(written.size(), c.renewed.size()) << result.out;
    EXPECT_EQ(names.size(), questions + written.size());
    for (const char* name : {"A.TXT", "NUMBERS.TXT", "PROG"}) {
      bool renewed = read_file(m.work() + "/" + name) != "old";
      EXPECT_EQ(renewed, c.renewed.count(name) == 1) << name << "\n" << result.out;
    }
  }
}

TEST_F(PkunzipTest, AnExistingFileIsFoundWhateverItsCase) {
  debian_zip("T.ZIP", "");
  write_file(m.work() + "/a.txt", "old");
  ProcessOutput result = m.pkunzip({"-o", "T.ZIP", "A.TXT"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(read_file(m.work() + "/a.txt"), "hello\r\n");
  EXPECT_FALSE(file_exists(m.work() + "/A.TXT"));
  EXPECT_EQ(reported_names(result.out), (std::vector<std::string>{"a.txt"}));
}

TEST_F(PkunzipTest, MembersGoIntoAnExistingFolderWhateverItsCaseAndAreReportedAsItIsSpelt) {
  debian_zip("T.ZIP", "");
  make_folder(m.work() + "/sub");
  ProcessOutput result = m.pkunzip({"-d", "T.ZIP"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(read_file(m.work() + "/sub/DEEP.TXT"), "below\r\n");
  EXPECT_FALSE(file_exists(m.work() + "/SUB"));
  std::vector<std::string> names = reported_names(result.out);
  EXPECT_NE(std::find(names.begin(), names.end(), "sub\\DEEP.TXT"), names.end()) << result.out;
}

// Switches in PKUNZIP_SWITCHES stand before the command line's, as kel run keeps folders with
// "-d" under the run program's bare "pkunzip NAME.Z"; anything but switches there is refused.
TEST_F(PkunzipTest, SwitchesFromTheEnvironmentComeFirst) {
  debian_zip("T.ZIP", "");
  ProcessOutput kept = run({program("pkunzip"), "T.ZIP"}, "", {{"PKUNZIP_SWITCHES", " -d  -o"}});
  ASSERT_EQ(kept.status, 0) << kept.out;
  EXPECT_EQ(read_file(m.work() + "/SUB/DEEP.TXT"), "below\r\n");
  EXPECT_FALSE(file_exists(m.work() + "/DEEP.TXT"));
  ProcessOutput refused =
      run({program("pkunzip"), "T.ZIP"}, "", {{"PKUNZIP_SWITCHES", "-o X.ZIP"}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("PKUNZIP_SWITCHES may hold only switches, not X.ZIP"),
            std::string::npos)
      << refused.out;
  // Without the variable, folders go as they always did.
  ASSERT_EQ(m.pkunzip({"-o", "T.ZIP"}).status, 0);
  EXPECT_EQ(read_file(m.work() + "/DEEP.TXT"), "below\r\n");
}

// A name without the UTF-8 flag is in the code page of the DOS program that made it, and DOS
// programs open the file by those bytes: they are kept, as unzip and 7zz keep them. A name with
// the flag is written as it stands.
TEST_F(PkunzipTest, NamesKeepTheirStoredBytes) {
  write_file(m.work() + "/CP.ZIP", raw_zip({{"D\x90R/CAF\x90.TXT", 0, 0, "code page", "code page"},
                                            {"caf\xc3\xa9.txt", 0, 0x0800, "utf-8", "utf-8"}}));
  ProcessOutput result = m.pkunzip({"-d", "CP.ZIP"});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(read_file(m.work() + "/D\x90R/CAF\x90.TXT"), "code page");
  EXPECT_EQ(read_file(m.work() + "/CAF\xc3\xa9.TXT"), "utf-8");  // made in upper case
  shell("mkdir '" + m.src() + "/peer' && cd '" + m.src() + "/peer' && unzip -q '" + m.work() +
        "/CP.ZIP'");
  EXPECT_EQ(read_file(m.src() + "/peer/D\x90R/CAF\x90.TXT"), "code page");
}

// Folders the unpack makes take their members' times once their files are in them, empty ones
// too; a folder that was there keeps its own.
TEST_F(PkunzipTest, FoldersMadeByTheUnpackTakeTheirMembersTimes) {
  make_folder(m.src() + "/empty");
  make_folder(m.src() + "/kept");
  write_file(m.src() + "/kept/k.txt", "k");
  set_modified(m.src() + "/empty", kWhen);
  set_modified(m.src() + "/sub", kWhen);
  set_modified(m.src() + "/kept", kWhen);
  shell("cd '" + m.src() + "' && zip -q -r '" + m.work() + "/DIRS.ZIP' empty sub kept");
  make_folder(m.work() + "/KEPT");
  ProcessOutput result = m.pkunzip({"-d", "DIRS.ZIP"});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(modified(m.work() + "/EMPTY"), kWhen);
  EXPECT_EQ(modified(m.work() + "/SUB"), kWhen);
  EXPECT_EQ(read_file(m.work() + "/SUB/DEEP.TXT"), "below\r\n");
  // Its time is the host's own: the file made in it moves it on, the member's time never lands.
  EXPECT_NE(modified(m.work() + "/KEPT"), kWhen);
}

}  // namespace
}  // namespace kel::testing
