// pkunzip and pkzip on archives as collections hold them: bytes in front that the offsets do not
// count, split archives (zip -s) and volumes (7zz -v), each against a peer's reading of the same
// files; a missing part named; pkzip adding to an archive with bytes in front.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tests/archiver/archiver_machine.h"

namespace kel::testing {
namespace {

constexpr std::time_t kWhen = 1589000000;  // an even second: DOS times count in twos

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Names and sizes, for a message that does not print the bytes.
std::string sizes(const std::map<std::string, std::string>& files) {
  std::string text;
  for (const auto& [name, bytes] : files) text += name + ":" + std::to_string(bytes.size()) + " ";
  return text;
}

class ArchiveSpanTest : public ::testing::Test {
 protected:
  // Files that do not shrink, so that 64 KiB parts make several of them.
  void SetUp() override {
    shell("cd '" + m.src() + "' && mkdir -p tree/sub/deeper && head -c 90000 /dev/urandom > " +
          "tree/noise.bin && head -c 70000 /dev/urandom > tree/sub/more.bin && " +
          "seq 1 5000 > tree/sub/deeper/numbers.txt && printf 'hi\\n' > tree/small.txt");
    for (const char* name : {"noise.bin", "sub/more.bin", "sub/deeper/numbers.txt", "small.txt"}) {
      set_modified(m.src() + "/tree/" + name, kWhen);
    }
  }

  // Runs a line in the source tree, with W standing for the machine's C:\WORK.
  void in_tree(const std::string& line) {
    shell("cd '" + m.src() + "/tree' && export W='" + m.work() + "' && " + line);
  }

  // The tree a peer makes of the archive, by upper-case path as the machine spells it: unzip
  // (whose warning of bytes in front is its exit status 1) or 7zz.
  std::map<std::string, std::string> peer_reads(const std::string& archive,
                                                const std::string& peer_tool = "7zz") {
    std::string peer = m.src() + "/peer";
    std::string lower = archive;  // as the tools made it, with its parts beside it
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string file = "'" + m.work() + "/" + lower + "'";
    shell("rm -rf '" + peer + "' && " +
          (peer_tool == "unzip" ? "{ unzip -q -o " + file + " -d '" + peer + "' || test $? -eq 1; }"
                                : "7zz x -bd -y -o'" + peer + "' " + file + " >/dev/null"));
    std::map<std::string, std::string> upper_cased;
    for (auto& [path, bytes] : files_under(peer)) upper_cased[upper(path)] = bytes;
    return upper_cased;
  }

  ArchiverMachine m;
};

TEST_F(ArchiveSpanTest, ArchivesWithBytesInFrontAndInPartsReadAsSevenZipReadsThem) {
  struct Case {
    const char* what;
    const char* make;     // in the tree, the archive under $W
    const char* archive;  // the name pkunzip is given
    bool front;           // a warning of bytes in front is expected
  };
  const Case cases[] = {
      {"zip's archive after 5,000 bytes",
       "zip -q -r \"$W/Z.TMP\" . && (head -c 5000 /dev/urandom; cat \"$W/Z.TMP\") > \"$W/j.zip\" "
       "&& rm \"$W/Z.TMP\"",
       "J.ZIP", true},
      {"zip64 records after 5,000 bytes",
       "zip -q -r -fz \"$W/Z.TMP\" . && (head -c 5000 /dev/zero; cat \"$W/Z.TMP\") > \"$W/j.zip\" "
       "&& rm \"$W/Z.TMP\"",
       "J.ZIP", true},
      {"7zz's archive after 777 bytes",
       "7zz a -bd -tzip \"$W/Z.TMP\" . >/dev/null && (head -c 777 /dev/urandom; cat \"$W/Z.TMP\") "
       "> \"$W/j.zip\" && rm \"$W/Z.TMP\"",
       "J.ZIP", true},
      {"python's zipfile after 4 bytes",
       "python3 -c \"import zipfile, os; z = zipfile.ZipFile(os.environ['W'] + '/Z.TMP', 'w', "
       "zipfile.ZIP_DEFLATED); [z.write(os.path.join(r, f)) for r, _, fs in os.walk('.') for f "
       "in fs]; z.close()\" && (printf 'junk'; cat \"$W/Z.TMP\") > \"$W/j.zip\" && "
       "rm \"$W/Z.TMP\"",
       "J.ZIP", true},
      {"zip -s in 64 KiB parts", "zip -q -r -s 64k \"$W/s.zip\" .", "S.ZIP", false},
      {"zip -s with zip64 records", "zip -q -r -fz -s 64k \"$W/s.zip\" .", "S.ZIP", false},
      {"7zz volumes of 64 KiB", "7zz a -bd -tzip -v64k \"$W/v.zip\" . >/dev/null", "V.ZIP.001",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell("rm -rf '" + m.work() + "' && mkdir '" + m.work() + "'");
    in_tree(c.make);
    std::map<std::string, std::string> archives = files_under(m.work());
    EXPECT_GE(archives.size(), c.front ? 1u : 3u) << "parts";

    ProcessOutput tested = m.pkunzip({"-t", c.archive});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_EQ(count_of(tested.out, "extra bytes stand before the archive"), c.front ? 1u : 0u)
        << tested.out;
    ProcessOutput listed = m.pkunzip({"-v", c.archive});
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("sub/deeper/numbers.txt"), std::string::npos) << listed.out;

    make_folder(m.work() + "/OUT");
    ProcessOutput unpacked = m.pkunzip({"-d", c.archive, "OUT\\"});
    EXPECT_EQ(unpacked.status, 0) << unpacked.out << unpacked.err;
    std::map<std::string, std::string> ours = files_under(m.work() + "/OUT");
    std::map<std::string, std::string> peer = peer_reads(c.archive, c.front ? "unzip" : "7zz");
    EXPECT_TRUE(ours == peer) << sizes(ours) << " against " << sizes(peer);
    EXPECT_EQ(modified(m.work() + "/OUT/SUB/DEEPER/NUMBERS.TXT"), kWhen);
    EXPECT_EQ(files_under(m.work() + "/OUT").size(), 4u);
  }
}

// AES members are read through the library, which is given the directory made right too.
TEST_F(ArchiveSpanTest, AnAesArchiveAfterJunkIsReadThroughTheLibraryAlike) {
  in_tree(
      "7zz a -bd -tzip -mem=AES256 -psecret \"$W/Z.TMP\" . >/dev/null && "
      "(head -c 3000 /dev/urandom; cat \"$W/Z.TMP\") > \"$W/A.ZIP\" && rm \"$W/Z.TMP\"");
  ProcessOutput tested = m.pkunzip({"-t", "-psecret", "A.ZIP"});
  EXPECT_EQ(tested.status, 0) << tested.out;
  EXPECT_EQ(count_of(tested.out, "3000 extra bytes stand before the archive"), 1u) << tested.out;
  make_folder(m.work() + "/OUT");
  ProcessOutput unpacked = m.pkunzip({"-d", "-psecret", "A.ZIP", "OUT\\"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.out;
  EXPECT_EQ(read_file(m.work() + "/OUT/SUB/MORE.BIN"), read_file(m.src() + "/tree/sub/more.bin"));
}

TEST_F(ArchiveSpanTest, AMissingPartIsNamedAndNothingIsWritten) {
  struct Case {
    const char* make;
    const char* removed;
    const char* archive;
    const char* named;
  };
  const Case cases[] = {
      {"zip -q -r -s 64k \"$W/s.zip\" .", "S.Z02", "S.ZIP", "S.Z02"},
      {"zip -q -r -s 64k \"$W/s.zip\" .", "S.Z01", "S.ZIP", "S.Z01"},
      {"7zz a -bd -tzip -v64k \"$W/v.zip\" . >/dev/null", "V.ZIP.002", "V.ZIP.001", "V.ZIP.002"},
      {"7zz a -bd -tzip -v64k \"$W/v.zip\" . >/dev/null", "V.ZIP.003", "V.ZIP.001", "V.ZIP.003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    shell("rm -rf '" + m.work() + "' && mkdir '" + m.work() + "'");
    in_tree(c.make);
    shell("cd '" + m.work() + "' && for f in *; do mv \"$f\" \"$(echo \"$f\" | tr a-z A-Z)\"; " +
          "done; rm " + c.removed);
    std::map<std::string, std::string> before = files_under(m.work());
    for (const char* mode : {"-t", "-d"}) {
      ProcessOutput result = m.pkunzip({mode, c.archive});
      EXPECT_EQ(result.status, 1) << result.out;
      EXPECT_NE(result.out.find(std::string("The archive's part ") + c.named + " is missing"),
                std::string::npos)
          << result.out;
    }
    EXPECT_EQ(files_under(m.work()), before);
  }
}

TEST_F(ArchiveSpanTest, PkzipAddingToAnArchiveWithBytesInFrontKeepsThemAndFixesTheOffsets) {
  in_tree(
      "zip -q -r \"$W/Z.TMP\" . && (printf 'HEADER OF A DOWNLOAD'; head -c 4980 /dev/zero; "
      "cat \"$W/Z.TMP\") > \"$W/j.zip\" && rm \"$W/Z.TMP\"");
  std::string front = read_file(m.work() + "/j.zip").substr(0, 5000);
  write_file(m.work() + "/NEW.TXT", "a new member\r\n");
  write_file(m.work() + "/SMALL.TXT", "replaced\r\n");
  ProcessOutput added = m.pkzip({"-a", "J.ZIP", "NEW.TXT", "SMALL.TXT"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  std::string after = read_file(m.work() + "/j.zip");
  EXPECT_EQ(after.substr(0, 5000), front);
  // Its offsets now count the front, as those of a self-extractor do: no peer warns.
  ProcessOutput unzip = run({"/usr/bin/unzip", "-tq", m.work() + "/j.zip"});
  EXPECT_EQ(unzip.status, 0) << unzip.out;
  EXPECT_EQ(unzip.out.find("extra bytes"), std::string::npos) << unzip.out;
  std::map<std::string, std::string> seven = peer_reads("J.ZIP", "unzip");
  EXPECT_EQ(seven["NEW.TXT"], "a new member\r\n");
  EXPECT_EQ(seven["SMALL.TXT"], "replaced\r\n");
  EXPECT_EQ(seven["SUB/DEEPER/NUMBERS.TXT"], read_file(m.src() + "/tree/sub/deeper/numbers.txt"));
  ProcessOutput tested = m.pkunzip({"-t", "J.ZIP"});
  EXPECT_EQ(tested.status, 0) << tested.out;
  EXPECT_EQ(tested.out.find("extra bytes"), std::string::npos) << tested.out;
}

TEST_F(ArchiveSpanTest, PkzipRefusesToAddToASplitArchiveAndLeavesItsParts) {
  in_tree("zip -q -r -s 64k \"$W/s.zip\" .");
  write_file(m.work() + "/NEW.TXT", "new\r\n");
  std::map<std::string, std::string> before = files_under(m.work());
  ProcessOutput added = m.pkzip({"-a", "S.ZIP", "NEW.TXT"});
  EXPECT_EQ(added.status, 1);
  EXPECT_NE((added.out + added.err).find("S.ZIP is split into"), std::string::npos)
      << added.out << added.err;
  EXPECT_EQ(files_under(m.work()), before);
}

}  // namespace
}  // namespace kel::testing
