// pkzip -s: members written AES-encrypted, read back by 7zz and by our pkunzip, refused by both
// under a wrong password; the password from the switch, the environment or the question.
#include <gtest/gtest.h>

#include <random>

#include "tests/archiver/archiver_machine.h"

namespace kel::testing {
namespace {

const std::string kCentralHeader("PK\x01\x02", 4);

std::string noise(std::size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string text(std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += "line " + std::to_string(bytes.size() % 977) + "\r\n";
  return bytes.substr(0, size);
}

std::uint32_t le(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Each central header's method, CRC and AES field (vendor version, strength, method inside).
struct AesEntry {
  std::uint32_t method, crc, vendor, strength, inner;
};
std::vector<AesEntry> aes_entries(const std::string& archive) {
  std::vector<AesEntry> entries;
  for (std::size_t at : find_all(archive, kCentralHeader)) {
    AesEntry entry{le(archive, at + 10, 2), le(archive, at + 16, 4), 0, 0, 0};
    std::size_t extra = at + 46 + le(archive, at + 28, 2);
    std::size_t end = extra + le(archive, at + 30, 2);
    while (extra + 4 <= end) {
      std::uint32_t id = le(archive, extra, 2), size = le(archive, extra + 2, 2);
      if (id == 0x9901 && size == 7) {
        entry.vendor = le(archive, extra + 4, 2);
        entry.strength = le(archive, extra + 8, 1);
        entry.inner = le(archive, extra + 9, 2);
      }
      extra += 4 + size;
    }
    entries.push_back(entry);
  }
  return entries;
}

class PkzipAesTest : public ::testing::Test {
 protected:
  ArchiverMachine m;
};

// Every kind of data pkzip makes (a stored small file, deflated ones, stored ones of several of
// deflate's blocks, a large file in pieces, an empty file) at each strength.
TEST_F(PkzipAesTest, EncryptedMembersAreReadBackOnlyWithThePassword) {
  const std::map<std::string, std::string> files = {
      {"EMPTY.TXT", ""},
      {"TINY.BIN", "\x01\x02\x03"},
      {"TEXT.TXT", text(50000)},
      {"NOISE.BIN", noise(200000)},
      {"LARGE.TXT", text(2500000) + noise(100000)},
  };
  for (const auto& [name, bytes] : files) write_file(m.work() + "/" + name, bytes);
  struct Case {
    const char* strength_switch;
    std::uint32_t strength;
  };
  for (const Case& c : {Case{"-s", 3}, Case{"-s128", 1}, Case{"-s192", 2}, Case{"-s256", 3}}) {
    SCOPED_TRACE(c.strength_switch);
    ::unlink((m.work() + "/AES.ZIP").c_str());
    ProcessOutput zipped =
        m.pkzip({c.strength_switch, "-pOpen Sesame", "AES.ZIP", "*.BIN", "*.TXT"});
    ASSERT_EQ(zipped.status, 0) << zipped.out << zipped.err;

    std::vector<AesEntry> entries = aes_entries(read_file(m.work() + "/AES.ZIP"));
    ASSERT_EQ(entries.size(), files.size());
    for (const AesEntry& entry : entries) {
      EXPECT_EQ(entry.method, 99u);
      EXPECT_EQ(entry.crc, 0u) << "AE-2 carries no CRC";
      EXPECT_EQ(entry.vendor, 2u);
      EXPECT_EQ(entry.strength, c.strength);
      EXPECT_EQ(entry.inner, 8u) << "always deflated";
    }

    std::string archive = "'" + m.work() + "/AES.ZIP'";
    shell("7zz t -bd '-pOpen Sesame' " + archive + " >/dev/null");
    shell("cd '" + m.src() + "' && rm -rf out && 7zz x -bd -oout '-pOpen Sesame' " + archive +
          " >/dev/null");
    EXPECT_EQ(files_under(m.src() + "/out"), files);
    ProcessOutput tested = m.pkunzip({"-t", "-pOpen Sesame", "AES.ZIP"});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;

    EXPECT_NE(run({"/bin/sh", "-c", "7zz t -bd -pOpen " + archive}).status, 0);
    ProcessOutput wrong = m.pkunzip({"-t", "-pOpen sesame", "AES.ZIP"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("the password is wrong"), std::string::npos) << wrong.out;
  }
}

// The password comes from -p, else PKZIP_PASSWORD, else twice from the terminal; a bare -s
// without one, or two that differ, adds nothing.
TEST_F(PkzipAesTest, ThePasswordComesFromTheSwitchTheEnvironmentOrTheQuestion) {
  write_file(m.work() + "/NOTE.TXT", text(3000));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    std::string typed;
    const char* password;  // null: refused, no archive made
  };
  const Case cases[] = {
      {"switch over environment",
       {"-s", "-pfirst", "P.ZIP", "NOTE.TXT"},
       {{"PKZIP_PASSWORD", "second"}},
       "",
       "first"},
      {"environment", {"-s", "P.ZIP", "NOTE.TXT"}, {{"PKZIP_PASSWORD", "second"}}, "", "second"},
      {"asked twice", {"-s", "P.ZIP", "NOTE.TXT"}, {}, "third\nthird\n", "third"},
      {"asked, the two differ", {"-s", "P.ZIP", "NOTE.TXT"}, {}, "third\nthrid\n", nullptr},
      {"asked, none typed", {"-s", "P.ZIP", "NOTE.TXT"}, {}, "\n", nullptr},
      {"-p needs the password", {"-p", "P.ZIP", "NOTE.TXT"}, {}, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((m.work() + "/P.ZIP").c_str());
    std::vector<std::string> argv = {program("pkzip")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::map<std::string, std::string> environment = c.environment;
    environment.emplace("PKZIP_PASSWORD", "");
    ProcessOutput zipped = run(argv, c.typed, environment);
    if (!c.password) {
      EXPECT_EQ(zipped.status, 1);
      EXPECT_FALSE(file_exists(m.work() + "/P.ZIP"));
      continue;
    }
    ASSERT_EQ(zipped.status, 0) << zipped.out << zipped.err;
    ProcessOutput tested = m.pkunzip({"-t", std::string("-p") + c.password, "P.ZIP"});
    EXPECT_EQ(tested.status, 0) << tested.out;
  }
}

// Replacing a member of an encrypted archive and adding one need no password: the members kept
// are copied as they are and still open with theirs, under the peers as under pkunzip.
TEST_F(PkzipAesTest, AddingToAnEncryptedArchiveNeedsNoPasswordAndKeepsTheOthersEncrypted) {
  write_file(m.src() + "/A.TXT", "old a\r\n");
  write_file(m.src() + "/B.TXT", text(20000));
  write_file(m.work() + "/A.TXT", "new a\r\n");
  write_file(m.work() + "/C.TXT", "new c\r\n");
  struct Case {
    const char* kind;
    std::string make;  // in the source folder, into $W/E.ZIP
    bool unzip_reads;  // Info-ZIP's unzip reads no AES
  };
  const Case cases[] = {
      {"zip's traditional", "zip -q -P secret \"$W/E.ZIP\" A.TXT B.TXT", true},
      {"7zz's AES-256", "7zz a -bd -tzip -mem=AES256 -psecret \"$W/E.ZIP\" A.TXT B.TXT >/dev/null",
       false},
      {"pkzip's AES",
       "cp A.TXT B.TXT \"$W/\" && cd \"$W\" && PKZIP_PASSWORD=secret " + program("pkzip") +
           " -s E.ZIP A.TXT B.TXT >/dev/null && " + "printf 'new a\\r\\n' > A.TXT",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ::unlink((m.work() + "/E.ZIP").c_str());
    shell("cd '" + m.src() + "' && W='" + m.work() + "' && " + c.make);
    ProcessOutput added =
        run({program("pkzip"), "-a", "E.ZIP", "A.TXT", "C.TXT"}, "", {{"PKZIP_PASSWORD", ""}});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    std::string archive = "'" + m.work() + "/E.ZIP'";
    shell("cd '" + m.src() + "' && rm -rf out && 7zz x -bd -oout -psecret " + archive +
          " >/dev/null");
    EXPECT_EQ(files_under(m.src() + "/out"),
              (std::map<std::string, std::string>{
                  {"A.TXT", "new a\r\n"}, {"B.TXT", text(20000)}, {"C.TXT", "new c\r\n"}}));
    if (c.unzip_reads) shell("unzip -tq -P secret " + archive + " >/dev/null");
    // The new members are plain, the kept one still needs its password.
    shell(
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "assert [z.getinfo(n).flag_bits & 1 for n in ('A.TXT','B.TXT','C.TXT')] == [0,1,0]\" " +
        archive);
    EXPECT_NE(run({"/bin/sh", "-c", "7zz t -bd -pwrong " + archive + " B.TXT"}).status, 0);
    EXPECT_EQ(m.pkunzip({"-t", "-psecret", "E.ZIP"}).status, 0);
  }
  // A kept member that cannot be copied is named with what is wrong with it.
  ::unlink((m.work() + "/E.ZIP").c_str());
  shell("cd '" + m.src() + "' && zip -q -P secret '" + m.work() + "/E.ZIP' A.TXT B.TXT");
  std::vector<std::size_t> central = find_all(read_file(m.work() + "/E.ZIP"), kCentralHeader);
  patch_file(m.work() + "/E.ZIP", central[1] + 20, le32(0x7fffff));  // B.TXT's packed size
  std::string before = read_file(m.work() + "/E.ZIP");
  ProcessOutput damaged = m.pkzip({"-a", "E.ZIP", "C.TXT"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("the bytes of B.TXT run past its end"), std::string::npos)
      << damaged.out;
  EXPECT_EQ(read_file(m.work() + "/E.ZIP"), before);
}

// -st writes the traditional encryption that unzip, python and DOS's tools read, with a warning.
TEST_F(PkzipAesTest, TraditionalEncryptionIsReadByEveryPeerAndWarnedOf) {
  write_file(m.work() + "/TEXT.TXT", text(50000));
  write_file(m.work() + "/NOISE.BIN", noise(70000));
  write_file(m.work() + "/TINY.TXT", "tiny");
  ProcessOutput zipped = m.pkzip({"-st", "-psecret", "T.ZIP", "*.TXT", "*.BIN"});
  ASSERT_EQ(zipped.status, 0) << zipped.out << zipped.err;
  EXPECT_NE(zipped.out.find("traditional encryption is weak"), std::string::npos) << zipped.out;
  std::string archive = "'" + m.work() + "/T.ZIP'";
  shell("unzip -tq -P secret " + archive + " >/dev/null");
  shell("7zz t -bd -psecret " + archive + " >/dev/null");
  shell(
      "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
      "assert z.read('NOISE.BIN', pwd=b'secret') == open(sys.argv[2], 'rb').read()\" " +
      archive + " '" + m.work() + "/NOISE.BIN'");
  for (std::size_t at : find_all(read_file(m.work() + "/T.ZIP"), kCentralHeader)) {
    EXPECT_EQ(le(read_file(m.work() + "/T.ZIP"), at + 8, 2) & 1, 1u) << "encrypted";
  }
  EXPECT_NE(run({"/bin/sh", "-c", "unzip -tq -P wrong " + archive}).status, 0);
  EXPECT_EQ(m.pkunzip({"-t", "-psecret", "T.ZIP"}).status, 0);
  ProcessOutput wrong = m.pkunzip({"-t", "-pwrong", "T.ZIP"});
  EXPECT_NE(wrong.out.find("the password is wrong"), std::string::npos) << wrong.out;
}

}  // namespace
}  // namespace kel::testing
