// Our reader of the central directory against the library's, member by member, on the archives
// the other tests build (ours, zip's, 7zz's, hostile and damaged ones) and on every one-byte
// change and every cut of a small archive: both roads take the same archives, refuse the rest in
// the same words, and read the same members.
#include <gtest/gtest.h>

#include <set>

#include "archiver/archive_handle.h"
#include "archiver/archive_layout.h"
#include "archiver/central_directory.h"
#include "archiver/unzip_archive.h"
#include "platform/host_platform.h"
#include "tests/archiver/archiver_machine.h"
#include "tests/archiver/raw_zip.h"

namespace kel::testing {
namespace {

// What a road makes of an archive: its refusal in words, else its members.
struct Reading {
  std::string refusal;
  std::vector<MemberEntry> members;
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  out << (reading.refusal.empty() ? "taken" : reading.refusal);
  for (const MemberEntry& m : reading.members) {
    out << "\n  " << m.index << " " << m.name << " size " << m.size << " packed " << m.packed_size
        << " crc " << m.crc << " method " << m.method << " encryption " << m.encryption << " time "
        << m.modified << " system " << int(m.system) << " attributes " << m.attributes << " flags "
        << m.flags << " data " << (m.data_offset ? std::to_string(*m.data_offset) : "-");
  }
  return out;
}

// The road before our reader: the library opens the archive, the layout and overlaps are checked
// beside it, and the library names the members.
Reading by_library(Platform& platform, const std::string& path) {
  Result<ArchiveHandle> opened = open_archive(platform, path);
  if (!opened) return {opened.error().message(), {}};
  Result<ArchiveLayout> layout = read_archive_layout(platform, path);
  if (!layout) return {layout.error().message(), {}};
  Status apart = members_apart(*layout);
  if (apart.failed()) {
    return {"  The archive is refused, as " + apart.message() + " (a possible bomb): " + path, {}};
  }
  Reading reading;
  zip_int64_t count = zip_get_num_entries(opened->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    std::optional<MemberEntry> entry =
        library_entry(opened->get(), static_cast<zip_uint64_t>(i), *layout);
    if (entry) reading.members.push_back(*entry);
  }
  return reading;
}

Reading by_unzip(Platform& platform, const std::string& path) {
  Result<ArchiveMembers> members = open_members(platform, path);
  if (!members) return {members.error().message(), {}};
  Reading reading;
  EXPECT_TRUE(members->each([&](const MemberEntry& entry) { reading.members.push_back(entry); }));
  return reading;
}

class CentralDirectoryTest : public ::testing::Test {
 protected:
  CentralDirectoryTest() : host(m.machine.open()) {}

  // Whether our reader takes the archive; either way the two roads must agree on it.
  bool agree(const std::string& name) {
    bool taken = CentralDirectory::open(*host, name) != nullptr;
    Reading library = by_library(*host, name);
    Reading ours = by_unzip(*host, name);
    EXPECT_EQ(ours, library) << name << (taken ? " (read here)" : " (left to the library)");
    // What our reader takes, the library opens too.
    if (taken) {
      Result<ArchiveHandle> opened = open_archive(*host, name);
      EXPECT_TRUE(opened) << name << ": " << opened.error().message();
    }
    return taken;
  }
  std::string host_path(const std::string& name) const { return m.work() + "/" + name; }

  ArchiverMachine m;
  std::unique_ptr<HostPlatform> host;
};

TEST_F(CentralDirectoryTest, ArchivesOfEveryToolAreReadHereAlikeAndTheOddOnesLeftToTheLibrary) {
  std::string src = m.src();
  shell("cd '" + src +
        "' && mkdir -p sub/deeper && printf 'hello\\n' > sub/a.txt && "
        "head -c 70000 /dev/urandom > sub/deeper/noise.bin && seq 1 20000 > numbers.txt && "
        "touch -d '1999-12-31 23:59:58' numbers.txt && touch -d '2024-07-01 12:00:00' sub/a.txt && "
        "ln -s numbers.txt link");
  std::string work = m.work();
  shell("cd '" + src + "' && zip -q -r -y '" + work + "/ZIP.ZIP' sub numbers.txt link && " +
        "zip -q -r -0 '" + work + "/STORED.ZIP' sub && zip -q -r -P secret '" + work +
        "/TRAD.ZIP' sub && zip -q -r -fz '" + work + "/ZIP64.ZIP' sub numbers.txt && " +
        "printf 'a comment\\n' | zip -q -r -z '" + work + "/COMMENT.ZIP' sub && " +
        "cp sub/a.txt \"$(printf 'caf\\303\\251.txt')\" && zip -q '" + work +
        "/UTF8.ZIP' caf*.txt && " + "7zz a -bd -tzip '" + work +
        "/SEVEN.ZIP' sub numbers.txt >/dev/null && " + "7zz a -bd -tzip -mm=BZip2 '" + work +
        "/SEVENBZ.ZIP' sub >/dev/null && " + "7zz a -bd -tzip -mem=AES256 -psecret '" + work +
        "/SEVENAES.ZIP' sub >/dev/null && " + "7zz a -bd -tzip -mx=0 '" + work +
        "/SEVEN0.ZIP' sub >/dev/null");
  make_archive(host_path("LIB.ZIP"), {{"ONE.TXT", "one"}, {"dir/", ""}, {"dir/TWO.TXT", "two"}});
  make_archive(host_path("NONE.ZIP"), {});
  make_archive(host_path("LATIN.ZIP"), {{"caf\xe9.txt", "latin"}});
  make_archive(host_path("RAWUTF8.ZIP"), {{"caf\xc3\xa9.txt", "utf-8"}});
  ASSERT_EQ(m.pkzip({"-r", "OURS.ZIP", "\\WORK\\*.ZIP"}).status, 0);
  ASSERT_EQ(m.pkzip({"-s", "-pSecret", "OURSAES.ZIP", "\\WORK\\LIB.ZIP"}).status, 0);

  for (const char* name : {"ZIP.ZIP", "STORED.ZIP", "TRAD.ZIP", "ZIP64.ZIP", "COMMENT.ZIP",
                           "SEVEN.ZIP", "SEVENBZ.ZIP", "SEVEN0.ZIP", "LIB.ZIP", "OURS.ZIP"}) {
    EXPECT_TRUE(agree(name)) << name << " is read here";
  }
  // AES members and names of other bytes than plain ASCII are the library's to read.
  for (const char* name : {"SEVENAES.ZIP", "OURSAES.ZIP", "LATIN.ZIP", "RAWUTF8.ZIP", "UTF8.ZIP"}) {
    EXPECT_FALSE(agree(name)) << name << " is left to the library";
  }
  (void)agree("NONE.ZIP");
}

TEST_F(CentralDirectoryTest, HostileArchivesAreRefusedInTheSameWords) {
  std::string bytes(5000, 'x');
  write_file(host_path("OVERLAP.ZIP"),
             raw_zip({{"FIRST.TXT", 0, 0, "first", "first"},
                      {"BIG.TXT", 0, 0, bytes, bytes},
                      {"AGAIN.TXT", 0, 0, bytes, bytes, std::nullopt, 0100644, 1}}));
  write_file(host_path("EMPTY.ZIP"), "");
  write_file(host_path("TEXT.ZIP"), "this is not an archive at all, only some words\n");
  std::string plain = raw_zip({{"A.TXT", 0, 0, "alpha", "alpha"}, {"B.TXT", 0, 0, "beta", "beta"}});
  // Two end records: the library weighs them against each other.
  write_file(host_path("TWOENDS.ZIP"), plain + plain.substr(plain.size() - 22));
  // The central directory's first entry points past the file.
  std::string far = plain;
  std::size_t central = find_all(far, "PK\x01\x02")[0];
  far.replace(central + 42, 4, le32(0x00ffffff));
  write_file(host_path("FAR.ZIP"), far);
  std::string cut = plain;
  cut.replace(find_all(cut, "PK\x01\x02")[1] + 20, 4, le32(1000));
  write_file(host_path("PASTEND.ZIP"), cut);

  for (const char* name : {"OVERLAP.ZIP", "EMPTY.ZIP", "TEXT.ZIP", "FAR.ZIP", "PASTEND.ZIP"}) {
    (void)agree(name);
    EXPECT_FALSE(by_unzip(*host, name).refusal.empty()) << name << " is refused";
  }
  EXPECT_FALSE(agree("TWOENDS.ZIP")) << "two end records are the library's to weigh";
}

TEST_F(CentralDirectoryTest, EveryOneByteChangeAndEveryCutOfTheDirectoryIsReadAlike) {
  make_archive(host_path("SMALL.ZIP"),
               {{"ONE.TXT", "one one one"}, {"dir/", ""}, {"dir/TWO.TXT", std::string(300, 't')}});
  std::string original = read_file(host_path("SMALL.ZIP"));
  std::size_t central = find_all(original, "PK\x01\x02")[0];
  int taken = 0;
  int refused = 0;
  for (std::size_t at = central; at < original.size(); ++at) {
    for (unsigned char change : {0x00, 0xff, 0x01}) {
      std::string changed = original;
      changed[at] = static_cast<char>(change == 0x01 ? changed[at] + 1 : change);
      if (changed == original) continue;
      write_file(host_path("CHANGED.ZIP"), changed);
      SCOPED_TRACE("byte " + std::to_string(at) + " made " + std::to_string(change));
      taken += agree("CHANGED.ZIP") ? 1 : 0;
      refused += by_unzip(*host, "CHANGED.ZIP").refusal.empty() ? 0 : 1;
      if (HasFailure()) return;
    }
  }
  for (std::size_t length = 1; length < original.size(); ++length) {
    write_file(host_path("CUT.ZIP"), original.substr(0, length));
    SCOPED_TRACE("cut at " + std::to_string(length));
    (void)agree("CUT.ZIP");
    if (HasFailure()) return;
  }
  // Both kinds came up: changes this reader reads, and changes that are refused.
  EXPECT_GT(taken, 100);
  EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace kel::testing
