// One large deflated member inflated on several threads: the streams zip and 7zz write, split at
// the block starts found in them, give back the very bytes; a damaged stream is not taken for
// sound, and pkunzip names the damage.
#include <gtest/gtest.h>

#include <random>

#include "archiver/parallel_inflate/parallel_inflate.h"
#include "platform/host_platform.h"
#include "tests/archiver/archiver_machine.h"
#include "tests/archiver/raw_zip.h"

namespace kel::testing {
namespace {

// Stretches of noise (stored blocks) and of text whose words repeat from far back (dynamic
// blocks whose copies reach over any place a piece could start), enough to be split.
std::string noise_and_text() {
  std::mt19937 random(46);
  std::string bytes;
  while (bytes.size() < (26u << 20)) {
    for (std::size_t i = 0; i < (3u << 19); ++i) bytes += static_cast<char>(random());
    std::size_t text_end = bytes.size() + (1u << 20);
    while (bytes.size() < text_end) {
      bytes += "word" + std::to_string(random() % 700) + (random() % 9 == 0 ? "\n" : " ");
    }
  }
  return bytes;
}

// Where the first member's packed bytes start and how many there are, from its local header.
std::pair<std::uint64_t, std::uint64_t> first_member_data(const std::string& archive) {
  auto le16 = [&](std::size_t at) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(archive[at])) |
           static_cast<std::uint64_t>(static_cast<unsigned char>(archive[at + 1])) << 8;
  };
  std::uint64_t packed = le16(18) | le16(20) << 16;
  return {30 + le16(26) + le16(28), packed};
}

class SplitInflateTest : public ::testing::Test {
 protected:
  SplitInflateTest() : data(noise_and_text()) { write_file(m.src() + "/BIG.DAT", data); }

  // What the split gives of the archive's first member.
  SplitInflate split(const std::string& name, std::string& out) {
    std::string archive = read_file(m.work() + "/" + name);
    auto [offset, packed] = first_member_data(archive);
    EXPECT_GE(packed, std::uint64_t{8} << 20) << "too small to be split into several pieces";
    std::unique_ptr<HostPlatform> host = m.machine.open();
    out.clear();
    return inflate_split(*host, "C:\\WORK\\" + name, offset, packed, data.size(), 4,
                         [&](const unsigned char* bytes, std::size_t size, std::uint32_t crc) {
                           std::string piece(reinterpret_cast<const char*>(bytes), size);
                           EXPECT_EQ(crc, crc32_of(piece));
                           out += piece;
                           return true;
                         });
  }

  ArchiverMachine m;
  const std::string data;
};

TEST_F(SplitInflateTest, TheStreamsOfZipAnd7zzGiveBackTheirBytes) {
  shell("cd '" + m.src() + "' && zip -q '" + m.work() + "/ZIP.ZIP' BIG.DAT && 7zz a -bd -tzip '" +
        m.work() + "/SEVEN.ZIP' BIG.DAT >/dev/null");
  for (const std::string name : {"ZIP.ZIP", "SEVEN.ZIP"}) {
    SCOPED_TRACE(name);
    std::string out;
    EXPECT_EQ(split(name, out), SplitInflate::done);
    EXPECT_TRUE(out == data) << out.size() << " bytes of " << data.size();
    ProcessOutput unpacked =
        run({program("pkunzip"), "-o", name}, "", {{"KEL_ARCHIVER_THREADS", "8"}});
    EXPECT_EQ(unpacked.status, 0) << unpacked.out;
    EXPECT_TRUE(read_file(m.work() + "/BIG.DAT") == data);
  }
}

TEST_F(SplitInflateTest, ADamagedStreamIsNotTakenForSound) {
  shell("cd '" + m.src() + "' && zip -q '" + m.work() + "/ZIP.ZIP' BIG.DAT");
  std::string archive = read_file(m.work() + "/ZIP.ZIP");
  auto [offset, packed] = first_member_data(archive);
  // A byte flipped in each of several places: in noise, in text, near a piece's start.
  for (std::uint64_t at : {packed / 2, packed / 3 + 17, std::uint64_t{1} << 20}) {
    SCOPED_TRACE(at);
    std::string damaged = archive;
    damaged[offset + at] = static_cast<char>(~damaged[offset + at]);
    write_file(m.work() + "/BAD.ZIP", damaged);
    std::string out;
    SplitInflate result = split("BAD.ZIP", out);
    EXPECT_FALSE(result == SplitInflate::done && out == data);
    ProcessOutput tested =
        run({program("pkunzip"), "-t", "BAD.ZIP"}, "", {{"KEL_ARCHIVER_THREADS", "8"}});
    EXPECT_EQ(tested.status, 1) << tested.out;
    EXPECT_NE(tested.out.find("Not sound, as it is damaged"), std::string::npos) << tested.out;
  }
}

}  // namespace
}  // namespace kel::testing
