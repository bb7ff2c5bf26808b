// Every packing method the extractor reads, on archives of the other tools and on archives of
// the old methods written here, each cross-checked against a peer extractor where one reads it.
#include <gtest/gtest.h>

#include "tests/archiver/archiver_machine.h"
#include "tests/archiver/old_method_encoders.h"
#include "tests/archiver/raw_zip.h"

namespace kel::testing {
namespace {

// Text with repeats near and far, and every byte value, so that literals, short and long
// matches and far distances all occur.
std::string sample() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 700) + " of the sample\r\n";
  for (int i = 0; i < 512; ++i) text += static_cast<char>(i * 37 % 256);
  text += std::string(1000, 'x');
  return text;
}

class PkunzipMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override { write_file(m.src() + "/data.txt", data); }

  // Unpacks the archive in C:\WORK and checks DATA.TXT, and that -t finds it sound.
  void expect_unpacks(const std::string& archive, const std::string& what) {
    ProcessOutput tested = m.pkunzip({"-t", archive});
    EXPECT_EQ(tested.status, 0) << what << "\n" << tested.out;
    EXPECT_EQ(files_under(m.work()).size(), 1u) << what << ": -t writes nothing";
    ProcessOutput unpacked = m.pkunzip({archive});
    EXPECT_EQ(unpacked.status, 0) << what << "\n" << unpacked.out;
    EXPECT_EQ(read_file(m.work() + "/DATA.TXT"), data) << what;
    std::remove((m.work() + "/DATA.TXT").c_str());
    std::remove((m.work() + "/" + archive).c_str());
  }

  // The archive's name in C:\WORK.
  std::string write_raw(const std::string& name, const std::vector<RawMember>& members) {
    write_file(m.work() + "/" + name, raw_zip(members));
    return name;
  }

  const std::string data = sample();
  ArchiverMachine m;
};

TEST_F(PkunzipMethodsTest, ArchivesOfSevenZipInEveryMethodItWrites) {
  for (const std::string method : {"Deflate64", "BZip2", "LZMA", "XZ", "Deflate"}) {
    std::string archive = method + ".ZIP";
    shell("cd '" + m.src() + "' && 7zz a -bd -tzip -mm=" + method + " '" + m.work() + "/" +
          archive + "' data.txt >/dev/null");
    expect_unpacks(archive, method);
  }
}

TEST_F(PkunzipMethodsTest, LzmaWithAnEndMarkerAndZstandardMembers) {
  // Written by hand from the command-line tools' raw streams: 7-Zip sets no end marker, and
  // nothing here writes Zstandard into an archive.
  shell("cd '" + m.src() +
        "' && xz --format=lzma -c data.txt > data.lzma && zstd -q -c data.txt "
        "> data.zst");
  std::string alone = read_file(m.src() + "/data.lzma");
  // The old LZMA file: 5 bytes of properties and 8 of size, then the stream with its end marker.
  std::string lzma = std::string("\x10\x02\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
  expect_unpacks(write_raw("LZMAEOS.ZIP", {{"DATA.TXT", 14, 0x02, lzma, data}}),
                 "lzma, end marker");
  expect_unpacks(
      write_raw("ZSTD.ZIP", {{"DATA.TXT", 93, 0, read_file(m.src() + "/data.zst"), data}}), "zstd");
}

TEST_F(PkunzipMethodsTest, ShrinkAndImplodeAsThePeerExtractorReadsThem) {
  struct Case {
    std::string name;
    std::uint16_t method, flags;
    std::string packed;
  };
  const std::vector<Case> cases = {
      {"SHRUNK.ZIP", 1, 0, shrink(data)},
      {"IMP4K2.ZIP", 6, 0, implode(data, false, false)},
      {"IMP8K2.ZIP", 6, 2, implode(data, true, false)},
      {"IMP4K3.ZIP", 6, 4, implode(data, false, true)},
      {"IMP8K3.ZIP", 6, 6, implode(data, true, true)},
  };
  for (const Case& c : cases) {
    write_raw(c.name, {{"DATA.TXT", c.method, c.flags, c.packed, data}});
    // The archive is sound to the peer, so the stream is one as the format defines it.
    ProcessOutput peer = run({"/usr/bin/unzip", "-tq", m.work() + "/" + c.name});
    EXPECT_EQ(peer.status, 0) << c.name << "\n" << peer.out;
    expect_unpacks(c.name, c.name);
  }
}

// Reduce streams worked out by hand from the format's definition, as no extractor here reads
// Reduce. Every follower set is empty but that of 'A', which holds 'B' alone.
TEST_F(PkunzipMethodsTest, ReduceInEveryFactor) {
  for (int factor = 1; factor <= 4; ++factor) {
    BitWriter stream;
    for (int byte = 255; byte >= 0; --byte) {
      if (byte == 'A') {
        stream.bits(1, 6);
        stream.bits('B', 8);
      } else {
        stream.bits(0, 6);
      }
    }
    auto plain = [&](unsigned char byte) { stream.bits(byte, 8); };
    plain('A');         // last byte 0: no set, so 8 plain bits
    stream.bits(0, 1);  // after 'A': from the set, index 0 of 1 bit
    stream.bits(0, 1);  // 'B'
    plain('C');         // after 'B': no set
    plain(144);         // the marker, then V: length 2, upper bits 0
    plain(2);
    plain(2);    // distance 2 + 1 = 3: five bytes "ABCAB" again
    plain(144);  // the marker and 0: the marker byte itself
    plain(0);
    // A length of the largest low value takes one more byte; the distance reaches before the
    // start, where the output reads as zeros.
    unsigned char longest = static_cast<unsigned char>(0x7f >> (factor - 1));
    plain(144);
    plain(longest);
    plain(1);    // length longest + 1, copied as longest + 4 bytes
    plain(200);  // distance 201: all before the start
    plain('Z');
    std::string expected = "ABCABCAB\x90" + std::string(longest + 4u, '\0') + "Z";
    std::string name = "REDUCE" + std::to_string(factor) + ".ZIP";
    std::string path = m.work() + "/" + name;
    write_file(path, raw_zip({{"OUT.TXT", static_cast<std::uint16_t>(1 + factor), 0, stream.bytes(),
                               expected}}));
    ProcessOutput unpacked = m.pkunzip({name});
    EXPECT_EQ(unpacked.status, 0) << name << "\n" << unpacked.out;
    EXPECT_EQ(read_file(m.work() + "/OUT.TXT"), expected) << name;
    std::remove((m.work() + "/OUT.TXT").c_str());
  }
}

TEST_F(PkunzipMethodsTest, CutAndFlippedStreamsOfOurDecodersFailCleanly) {
  shell("cd '" + m.src() + "' && 7zz a -bd -tzip -mm=Deflate64 d64.zip data.txt >/dev/null");
  std::string deflate64 = read_file(m.src() + "/d64.zip");
  auto le16 = [&](std::size_t at) {
    return static_cast<unsigned char>(deflate64[at]) | static_cast<unsigned char>(deflate64[at + 1])
                                                           << 8;
  };
  std::size_t start = 30 + le16(26) + le16(28);  // the local header, its name and extra field
  std::size_t packed = deflate64.find("PK\x01\x02") - start;
  struct Case {
    std::uint16_t method, flags;
    std::string packed;
  };
  const std::vector<Case> cases = {{1, 0, shrink(data)},
                                   {6, 6, implode(data, true, true)},
                                   {6, 0, implode(data, false, false)},
                                   {9, 0, deflate64.substr(start, packed)}};
  for (const Case& c : cases) {
    std::string cut = c.packed.substr(0, c.packed.size() / 2);
    std::string flipped = c.packed;
    for (std::size_t at = 40; at < flipped.size(); at += 97) flipped[at] ^= 0x5a;
    for (const std::string& bad : {cut, flipped}) {
      write_raw("BAD.ZIP", {{"DATA.TXT", c.method, c.flags, bad, data}});
      ProcessOutput result = m.pkunzip({"BAD.ZIP"});
      EXPECT_NE(result.status, 0) << c.method << "\n" << result.out;
      EXPECT_NE(result.out.find("damaged"), std::string::npos) << result.out;
      EXPECT_EQ(files_under(m.work()).size(), 1u) << "no file and no temporary left";
    }
  }
}

TEST_F(PkunzipMethodsTest, AMethodNotReadIsNamedAndSkipped) {
  shell("cd '" + m.src() + "' && 7zz a -bd -tzip -mm=PPMd '" + m.work() +
        "/PPMD.ZIP' data.txt >/dev/null");
  ProcessOutput result = m.pkunzip({"PPMD.ZIP"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("a method this program does not know (PPMd): data.txt"),
            std::string::npos)
      << result.out;
  EXPECT_NE(m.pkunzip({"-v", "PPMD.ZIP"}).out.find("PPMd"), std::string::npos);
}

}  // namespace
}  // namespace kel::testing
