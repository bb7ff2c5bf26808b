// The members the save keeper compares files with, read by hand where the archivers' reader
// takes the archive and through the library where it does not: the same members either way, and
// a name that leads out of the directory refusing the archive on both roads.
#include "saves/archive_members.h"

#include <gtest/gtest.h>

#include "archiver/central_directory.h"
#include "tests/archiver/raw_zip.h"
#include "tests/support/memory_platform.h"

namespace kel::testing {
namespace {

TEST(ArchiveMembers, BothRoadsReadTheSameMembersAndRefuseTheSameNames) {
  std::vector<RawMember> plain = {{.name = "SAVES/"},
                                  {.name = "SAVES/SLOT1.DAT", .data = "level 2"},
                                  {.name = "readme.txt", .data = "read me\r\n"}};
  // A name in the DOS code page is left to the library.
  std::vector<RawMember> coded = plain;
  coded.push_back({.name = "CAF\x82.TXT", .data = "coded"});
  MemoryPlatform memory;
  memory.put_file("C:\\PLAIN.ZIP", raw_zip(plain));
  memory.put_file("C:\\CODED.ZIP", raw_zip(coded));
  ASSERT_NE(CentralDirectory::open(memory, "C:\\PLAIN.ZIP"), nullptr);
  ASSERT_EQ(CentralDirectory::open(memory, "C:\\CODED.ZIP"), nullptr);

  Result<saves::ArchiveMembers> by_hand = saves::read_members(memory, "C:\\PLAIN.ZIP", true);
  Result<saves::ArchiveMembers> by_library = saves::read_members(memory, "C:\\CODED.ZIP", true);
  ASSERT_TRUE(by_hand) << describe(by_hand.error());
  ASSERT_TRUE(by_library) << describe(by_library.error());
  EXPECT_EQ(by_hand->size(), 2u);
  EXPECT_EQ(by_library->size(), 3u);
  for (const auto& [key, member] : *by_hand) {
    SCOPED_TRACE(key);
    ASSERT_EQ(by_library->count(key), 1u);
    const saves::ArchiveMember& other = by_library->at(key);
    EXPECT_EQ(member.name, other.name);
    EXPECT_EQ(member.size, other.size);
    EXPECT_EQ(member.crc, other.crc);
    EXPECT_EQ(member.modified, other.modified);
  }
  EXPECT_EQ(by_hand->at("SAVES\\SLOT1.DAT").crc, crc32_of("level 2"));
  // Without folders, every member lands in the directory itself.
  Result<saves::ArchiveMembers> flat = saves::read_members(memory, "C:\\PLAIN.ZIP", false);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->count("SLOT1.DAT"), 1u);

  for (std::vector<RawMember>* members : {&plain, &coded}) {
    members->push_back({.name = "../OUTSIDE.DAT", .data = "out"});
    memory.put_file("C:\\OUT.ZIP", raw_zip(*members));
    Result<saves::ArchiveMembers> refused = saves::read_members(memory, "C:\\OUT.ZIP", true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DosError::bad_name);
    EXPECT_NE(refused.error().message().find("../OUTSIDE.DAT"), std::string::npos);
  }
}

}  // namespace
}  // namespace kel::testing
