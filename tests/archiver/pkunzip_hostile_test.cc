// Archives from the real world that must not get through as they are: overlapping members,
// bomb ratios, names that meet once made fit for DOS, members of pipes and devices, empty and
// cut files; and encrypted members, with and without the password.
#include <gtest/gtest.h>

#include "tests/archiver/archiver_machine.h"
#include "tests/archiver/raw_zip.h"

namespace kel::testing {
namespace {

class PkunzipHostileTest : public ::testing::Test {
 protected:
  void write_raw(const std::string& name, const std::vector<RawMember>& members) {
    write_file(m.work() + "/" + name, raw_zip(members));
  }
  // Files below C:\WORK but the archives.
  std::map<std::string, std::string> unpacked() {
    std::map<std::string, std::string> files = files_under(m.work());
    for (auto it = files.begin(); it != files.end();) {
      it = it->first.size() > 4 && it->first.substr(it->first.size() - 4) == ".ZIP"
               ? files.erase(it)
               : std::next(it);
    }
    return files;
  }
  ArchiverMachine m;
};

TEST_F(PkunzipHostileTest, OverlappingMembersRefuseTheWholeArchiveBeforeAnythingIsWritten) {
  std::string bytes(5000, 'x');
  // Two central entries share one member's bytes, as bombs that unpack one block many times do.
  write_raw("OVERLAP.ZIP", {{"FIRST.TXT", 0, 0, "first", "first"},
                            {"BIG.TXT", 0, 0, bytes, bytes},
                            {"AGAIN.TXT", 0, 0, bytes, bytes, std::nullopt, 0100644, 1}});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"OVERLAP.ZIP"}, std::vector<std::string>{"-t", "OVERLAP.ZIP"}}) {
    ProcessOutput result = m.pkunzip(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("refused, as the bytes of AGAIN.TXT overlap those of BIG.TXT"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(unpacked().empty());
  }
}

TEST_F(PkunzipHostileTest, AMemberPastTheRatioCapIsRefusedUnlessTheCapIsLifted) {
  // 20 MiB of zeros pack to some dozens of bytes with BZip2.
  shell("cd '" + m.src() + "' && head -c 20971520 /dev/zero > ZEROS.BIN && zip -q -Z bzip2 '" +
        m.work() +
        "/ZEROS.ZIP' ZEROS.BIN SMALL.TXT 2>/dev/null; echo small > SMALL.TXT && zip -q '" +
        m.work() + "/ZEROS.ZIP' SMALL.TXT");
  ProcessOutput capped = m.pkunzip({"ZEROS.ZIP"});
  EXPECT_EQ(capped.status, 1);
  EXPECT_NE(
      capped.out.find("times its packed size (a possible bomb; -r0 lifts the limit): ZEROS.BIN"),
      std::string::npos)
      << capped.out;
  EXPECT_EQ(unpacked(), (std::map<std::string, std::string>{{"SMALL.TXT", "small\n"}}));

  ProcessOutput lifted = m.pkunzip({"-o", "-r0", "ZEROS.ZIP"});
  EXPECT_EQ(lifted.status, 0) << lifted.out;
  // NOLINTNEXTLINE(bugprone-string-constructor): the 20 MB of zeros past the cap.
  EXPECT_EQ(read_file(m.work() + "/ZEROS.BIN"), std::string(20971520, '\0'));
  EXPECT_EQ(m.pkunzip({"-rx", "ZEROS.ZIP"}).status, 1) << "a cap must be a number";
}

TEST_F(PkunzipHostileTest, MembersOfPipesAndDevicesBecomePlainFiles) {
  write_raw("SPECIAL.ZIP", {{"PIPE.TXT", 0, 0, "from a pipe", "from a pipe", std::nullopt, 0010644},
                            {"DEVICE.BIN", 0, 0, "device", "device", std::nullopt, 0020600}});
  ProcessOutput result = m.pkunzip({"SPECIAL.ZIP"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(unpacked(), (std::map<std::string, std::string>{{"PIPE.TXT", "from a pipe"},
                                                            {"DEVICE.BIN", "device"}}));

  // Debian's zip reading its standard input stores the member as a pipe's.
  shell("cd '" + m.src() + "' && echo piped | zip -q '" + m.work() + "/STDIN.ZIP' -");
  EXPECT_EQ(m.pkunzip({"STDIN.ZIP"}).status, 0);
  EXPECT_EQ(read_file(m.work() + "/-"), "piped\n");
}

TEST_F(PkunzipHostileTest, NamesThatMeetOnOneFileNeverOverwriteEachOther) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"a b.txt", "a_b.txt"},         // a blank becomes "_"
      {"a:b.txt", "b.txt"},           // a drive letter is dropped
      {"c\x01.txt", "c\x02.txt"},     // control bytes become "_"
      {"read.me", "READ.ME"},         // DOS names ignore case
      {"dir/x.txt", "other/x.txt"}};  // without -d the paths go
  for (const auto& [first, second] : pairs) {
    for (const std::string overwrite : {"", "-o"}) {
      write_raw("PAIR.ZIP", {{first, 0, 0, "first", "first"}, {second, 0, 0, "second", "second"}});
      std::vector<std::string> args = {"PAIR.ZIP"};
      if (!overwrite.empty()) args.insert(args.begin(), overwrite);
      ProcessOutput result = m.pkunzip(args);
      EXPECT_EQ(result.status, 1) << first << " " << overwrite;
      EXPECT_NE(result.out.find("an earlier member of the archive lands on the same file"),
                std::string::npos)
          << result.out;
      std::map<std::string, std::string> files = unpacked();
      ASSERT_EQ(files.size(), 1u) << first << " " << overwrite;
      EXPECT_EQ(files.begin()->second, "first") << first << " " << overwrite;
      EXPECT_EQ(reported_names(result.out).size(), 1u) << result.out;
      std::remove((m.work() + "/" + files.begin()->first).c_str());
    }
  }
}

TEST_F(PkunzipHostileTest, EmptyAndCutFilesAreTruncatedOrNotArchives) {
  make_archive(m.work() + "/GOOD.ZIP", {{"A.TXT", std::string(3000, 'a')}});
  std::string good = read_file(m.work() + "/GOOD.ZIP");
  write_file(m.work() + "/EMPTY.ZIP", "");
  write_file(m.work() + "/CUT.ZIP", good.substr(0, good.size() - 30));
  for (const std::string name : {"EMPTY.ZIP", "CUT.ZIP"}) {
    for (const std::string test : {"", "-t"}) {
      std::vector<std::string> args = {name};
      if (!test.empty()) args.insert(args.begin(), test);
      ProcessOutput result = m.pkunzip(args);
      EXPECT_EQ(result.status, 1) << name;
      EXPECT_NE(result.out.find("truncated or not a ZIP archive"), std::string::npos) << result.out;
    }
  }
}

// Many members, so several threads share them: a clash, a damaged member after it, and one more
// far on. Every member is tested and told in archive order as one thread tells them.
TEST_F(PkunzipHostileTest, TestingGoesOnPastAClashAndDamageAndWritesNothing) {
  std::vector<RawMember> members;
  for (int i = 0; i < 700; ++i) {
    std::string name = "D" + std::to_string(i / 100) + "/M" + std::to_string(i) + ".TXT";
    std::string data = "member " + std::to_string(i);
    members.push_back({name, 0, 0, data, data});
  }
  members[100].name = "D1/READ.ME";
  members[101].name = "d1/read.me";
  members[150].packed[0] = 'X';
  members[600].packed[0] = 'X';
  write_raw("T.ZIP", members);
  std::string one_thread;
  for (int threads : {1, 8}) {
    ProcessOutput result = run({program("pkunzip"), "-t", "T.ZIP"}, "",
                               {{"KEL_ARCHIVER_THREADS", std::to_string(threads)}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("Sound D0/M0.TXT\r\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Sound, but an unpack skips it, as an earlier member of the archive "
                              "lands on the same file, d1\\read.me: d1/read.me\r\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Not sound, as it is damaged (CRC error): D1/M150.TXT"),
              std::string::npos);
    EXPECT_NE(result.out.find("Not sound, as it is damaged (CRC error): D6/M600.TXT"),
              std::string::npos);
    EXPECT_NE(result.out.find("Sound D6/M699.TXT\r\n  2 of 700 members are not sound in T.ZIP"),
              std::string::npos);
    EXPECT_TRUE(reported_names(result.out).empty()) << "a test names no file as written";
    if (threads == 1) one_thread = result.out;
    EXPECT_EQ(result.out, one_thread);
  }
  ProcessOutput quiet = m.pkunzip({"-t", "-q", "T.ZIP"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out,
            "  Testing the archive T.ZIP\r\n"
            "  Not sound, as it is damaged (CRC error): D1/M150.TXT\r\n"
            "  Not sound, as it is damaged (CRC error): D6/M600.TXT\r\n"
            "  2 of 700 members are not sound in T.ZIP\r\n");
  // A clash alone is no damage.
  members[150].packed[0] = 'm';
  members[600].packed[0] = 'm';
  write_raw("T.ZIP", members);
  quiet = m.pkunzip({"-tq", "T.ZIP"});
  EXPECT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.out,
            "  Testing the archive T.ZIP\r\n"
            "  No errors found in T.ZIP; an unpack would skip 1 member\r\n");
  EXPECT_TRUE(unpacked().empty());
}

TEST_F(PkunzipHostileTest, EncryptedMembersWithTheRightPasswordOnlyAndNoFileLeftOtherwise) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "secret line " + std::to_string(i) + "\r\n";
  write_file(m.src() + "/s.txt", text);
  const std::vector<std::string> makers = {"zip -q -P opensesame",     // traditional, deflated
                                           "zip -q -0 -P opensesame",  // traditional, stored
                                           "7zz a -bd -tzip -popensesame -mem=AES128",
                                           "7zz a -bd -tzip -popensesame -mem=AES192 -mm=BZip2",
                                           "7zz a -bd -tzip -popensesame -mem=AES256 -mx=0",
                                           "7zz a -bd -tzip -popensesame -mem=AES256"};
  for (const std::string& maker : makers) {
    std::remove((m.work() + "/S.ZIP").c_str());
    shell("cd '" + m.src() + "' && " + maker + " '" + m.work() + "/S.ZIP' s.txt >/dev/null");
    struct Try {
      std::vector<std::string> args;
      std::map<std::string, std::string> environment;
      std::string input;
      std::string failure;  // empty: the file comes out whole
    };
    const std::vector<Try> tries = {
        {{"S.ZIP"}, {}, "", "it is encrypted and no password was given (-p)"},
        {{"-pwrong", "S.ZIP"}, {}, "", "the password is wrong"},
        {{"-popensesame", "S.ZIP"}, {}, "", ""},
        {{"S.ZIP"}, {{"PKUNZIP_PASSWORD", "opensesame"}}, "", ""},
        {{"-p", "S.ZIP"}, {}, "opensesame\n", ""},
        {{"-t", "-popensesame", "S.ZIP"}, {}, "", ""}};
    for (const Try& t : tries) {
      std::vector<std::string> argv = {program("pkunzip")};
      argv.insert(argv.end(), t.args.begin(), t.args.end());
      ProcessOutput result = run(argv, t.input, t.environment);
      std::string what = maker + " / " + t.args[0];
      if (t.failure.empty()) {
        EXPECT_EQ(result.status, 0) << what << "\n" << result.out;
        if (t.args[0] != "-t") {
          EXPECT_EQ(read_file(m.work() + "/S.TXT"), text) << what;
        }
      } else {
        EXPECT_EQ(result.status, 1) << what;
        // A wrong password passes traditional encryption's one-byte check once in 256 tries.
        bool told = result.out.find(t.failure + ": s.txt") != std::string::npos ||
                    (t.failure == "the password is wrong" &&
                     result.out.find("the password is wrong, or it is damaged: s.txt") !=
                         std::string::npos);
        EXPECT_TRUE(told) << what << result.out;
        EXPECT_TRUE(unpacked().empty()) << what;
      }
      std::remove((m.work() + "/S.TXT").c_str());
    }
  }
}

}  // namespace
}  // namespace kel::testing
