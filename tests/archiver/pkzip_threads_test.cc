// pkzip with many worker threads makes the archive one thread makes, and adding to an archive of
// another tool leaves its other members as they were.
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <random>

#include "tests/archiver/archiver_machine.h"

namespace kel::testing {
namespace {

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string text(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) bytes += "row " + std::to_string(random() % 5000) + " of a table\r\n";
  bytes.resize(size);
  return bytes;
}

ProcessOutput pkzip_on(int threads, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program("pkzip")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, "", {{"KEL_ARCHIVER_THREADS", std::to_string(threads)}});
}

struct Stored {
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::string raw;  // the member's data as it lies in the archive
};

std::map<std::string, Stored> members_of(const std::string& host_path) {
  std::map<std::string, Stored> members;
  int error = 0;
  zip_t* archive = zip_open(host_path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(archive, index, 0, &st);
    Stored member{st.comp_method, st.crc, std::string(st.comp_size, '\0')};
    zip_file_t* file = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
    if (file) {
      zip_fread(file, member.raw.data(), member.raw.size());
      zip_fclose(file);
    }
    members[st.name] = member;
  }
  zip_discard(archive);
  return members;
}

class PkzipThreadsTest : public ::testing::Test {
 protected:
  ArchiverMachine m;
};

TEST_F(PkzipThreadsTest, OneThreadAndManyMakeTheSameArchive) {
  for (int i = 0; i < 30; ++i) {
    std::string name = "F" + std::to_string(i);
    write_file(m.work() + "/" + name + ".TXT", text(500 + 7000 * i, i));
    write_file(m.work() + "/" + name + ".BIN", noise(300 + 900 * i, i));
  }
  // Tiny files, some empty, which a thread takes many at a time.
  for (int i = 0; i < 300; ++i) {
    write_file(m.work() + "/S" + std::to_string(i) + ".TXT", text(i % 7 == 0 ? 0 : i, 1000 + i));
  }
  // Every byte value as often as the others, as noise has them, yet nothing but repeats.
  std::string even;
  for (int i = 0; i < 600000; ++i) even += static_cast<char>(i * 7 % 256);
  write_file(m.work() + "/EVEN.BIN", even.substr(0, 100000));
  // Larger than one piece, so packed in pieces that must join into one stream: noise goes into
  // stored blocks and the pieces after it are deflated again.
  const std::string large = text(2 << 20, 77) + noise(300000, 78) + even + text(1 << 20, 79);
  write_file(m.work() + "/LARGE.DAT", large);

  ProcessOutput one = pkzip_on(1, {"ONE.ZIP", "*.TXT", "*.BIN", "*.DAT"});
  ProcessOutput many = pkzip_on(8, {"MANY.ZIP", "*.TXT", "*.BIN", "*.DAT"});
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  ASSERT_EQ(many.status, 0) << many.out << many.err;
  EXPECT_TRUE(read_file(m.work() + "/ONE.ZIP") == read_file(m.work() + "/MANY.ZIP"));

  ProcessOutput check = run({"/usr/bin/unzip", "-tq", m.work() + "/MANY.ZIP"});
  EXPECT_EQ(check.status, 0) << check.out;
  std::map<std::string, Stored> members = members_of(m.work() + "/MANY.ZIP");
  EXPECT_EQ(members.size(), 362u);
  EXPECT_EQ(members["F3.TXT"].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(members["F3.BIN"].method, ZIP_CM_STORE) << "noise is stored";
  EXPECT_EQ(members["EVEN.BIN"].method, ZIP_CM_DEFLATE);
  EXPECT_LT(members["EVEN.BIN"].raw.size(), 1000u);
  EXPECT_EQ(members["LARGE.DAT"].method, ZIP_CM_DEFLATE);
  // The text deflates to under a third; the noise stays its size.
  EXPECT_LT(members["LARGE.DAT"].raw.size(), 300000u + (3u << 20) / 3);

  make_folder(m.src() + "/out");
  shell("cd '" + m.src() + "/out' && unzip -q '" + m.work() + "/MANY.ZIP'");
  EXPECT_TRUE(read_file(m.src() + "/out/LARGE.DAT") == large);
  EXPECT_TRUE(read_file(m.src() + "/out/EVEN.BIN") == even.substr(0, 100000));
  EXPECT_TRUE(read_file(m.src() + "/out/F29.BIN") == noise(300 + 900 * 29, 29));
  EXPECT_EQ(read_file(m.src() + "/out/S299.TXT"), text(299, 1299));
  EXPECT_EQ(read_file(m.src() + "/out/S7.TXT"), "");
}

TEST_F(PkzipThreadsTest, AddingLeavesTheOtherMembersAsTheyWereAndSettlesTheMethodAnew) {
  // Debian zip's highest level gives bytes that a recompression by us would not repeat.
  write_file(m.src() + "/KEEP.TXT", text(200000, 1));
  write_file(m.src() + "/WAS_TEXT.DAT", text(50000, 2));
  write_file(m.src() + "/WAS_NOISE.DAT", noise(50000, 3));
  write_file(m.src() + "/STAYS_NOISE.DAT", noise(50000, 6));
  std::string archive = m.work() + "/OLD.ZIP";
  shell("cd '" + m.src() + "' && zip -q -9 '" + archive + "' KEEP.TXT WAS_TEXT.DAT && zip -q -0 '" +
        archive + "' WAS_NOISE.DAT STAYS_NOISE.DAT");
  std::map<std::string, Stored> before = members_of(archive);
  ASSERT_EQ(before["WAS_TEXT.DAT"].method, ZIP_CM_DEFLATE);
  ASSERT_EQ(before["WAS_NOISE.DAT"].method, ZIP_CM_STORE);

  // Two replaced members change kind, so their methods must change; the third stays stored.
  write_file(m.work() + "/WAS_TEXT.DAT", noise(40000, 4));
  write_file(m.work() + "/WAS_NOISE.DAT", text(40000, 5));
  write_file(m.work() + "/STAYS_NOISE.DAT", noise(40000, 7));
  for (const char* name : {"WAS_TEXT.DAT", "WAS_NOISE.DAT", "STAYS_NOISE.DAT"}) {
    ProcessOutput result = pkzip_on(4, {"/a", "OLD.ZIP", name});
    ASSERT_EQ(result.status, 0) << result.out;
  }

  std::map<std::string, Stored> after = members_of(archive);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after["KEEP.TXT"].crc, before["KEEP.TXT"].crc);
  EXPECT_TRUE(after["KEEP.TXT"].raw == before["KEEP.TXT"].raw) << "not recompressed";
  EXPECT_EQ(after["WAS_TEXT.DAT"].method, ZIP_CM_STORE);
  EXPECT_EQ(after["WAS_NOISE.DAT"].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(after["STAYS_NOISE.DAT"].method, ZIP_CM_STORE);
  EXPECT_TRUE(after["STAYS_NOISE.DAT"].raw == noise(40000, 7));
  ProcessOutput check = run({"/usr/bin/unzip", "-tq", archive});
  EXPECT_EQ(check.status, 0) << check.out;
  make_folder(m.src() + "/out");
  shell("cd '" + m.src() + "/out' && unzip -q '" + archive + "'");
  EXPECT_TRUE(read_file(m.src() + "/out/WAS_TEXT.DAT") == noise(40000, 4));
  EXPECT_TRUE(read_file(m.src() + "/out/WAS_NOISE.DAT") == text(40000, 5));
}

}  // namespace
}  // namespace kel::testing
