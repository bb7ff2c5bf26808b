// DATs read in both forms to the same entries; what each form refuses, named by file and line,
// and an XML DAT that reaches for a host file through an entity getting nothing of it; and the
// match of members against entries, by sizes and CRCs whatever the names.
#include <gtest/gtest.h>

#include "dat/dat_file.h"
#include "dat/dat_index.h"

namespace kel::dat {
namespace {

constexpr const char* kXml = R"dat(<?xml version="1.0"?>
<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" "http://www.logiqx.com/dats/datafile.dtd">
<datafile>
  <header><name>Tests</name></header>
  <game name="Alpha &amp; Co (1991)">
    <description>Alpha</description>
    <rom name="ALPHA.EXE" size="95" crc="0A1B2C3D"/>
    <rom name="DATA\LEVEL.DAT" size="0x10" crc="ffffffff"/>
  </game>
  <machine name="Beta"><rom name="BETA.COM" size="3" crc="1"/><rom name="NOT.DMP" status="nodump"/></machine>
</datafile>
)dat";

constexpr const char* kText = R"dat(clrmamepro (
	name "Tests"
	comment "a ( in quotes"
)
game (
	name "Alpha & Co (1991)"
	description "Alpha"
	rom ( name ALPHA.EXE size 95 crc 0a1b2c3d md5 00 )
	rom ( name "DATA\LEVEL.DAT" size 16 crc FFFFFFFF )
)
resource ( name Beta rom ( name BETA.COM size 3 crc 00000001 ) rom ( name NOT.DMP size 4 flags nodump ) )
)dat";

TEST(Dat, BothFormsGiveTheSameEntries) {
  for (const char* text : {kXml, kText}) {
    Result<DatFile> dat = read_dat(text, "T.DAT");
    ASSERT_TRUE(dat) << dat.error().message();
    ASSERT_EQ(dat->games.size(), 2u);
    EXPECT_EQ(dat->games[0].name, "Alpha & Co (1991)");
    EXPECT_EQ(dat->games[0].roms, (std::vector<Rom>{{"ALPHA.EXE", 95, 0x0A1B2C3D},
                                                    {"DATA\\LEVEL.DAT", 16, 0xFFFFFFFF}}));
    EXPECT_EQ(dat->games[1].name, "Beta");
    EXPECT_EQ(dat->games[1].roms, (std::vector<Rom>{{"BETA.COM", 3, 1}}));  // the nodump left out
  }
}

TEST(Dat, WhatIsNotADatIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* words;
  };
  const Case cases[] = {
      {"game (\n name X\n rom ( name A size 1 crc 1 )\n",
       "T.DAT: line 1: this entry is never closed"},
      {"game ( name X rom ( name A size 1 crc 123456789 ) )", "no CRC of hex digits"},
      {"game ( name X rom ( name A size one crc 1 ) )", "the rom A has no size in digits"},
      {"game ( rom ( name A size 1 crc 1 ) )", "an entry without a name"},
      {"hello\n", "T.DAT: line 1: '(' was expected after hello"},
      {"<datafile>\n<game name=\"X\">\n</datafile>", "T.DAT: line 3: mismatched tag"},
      {"<datafile><game><rom name=\"A\" size=\"1\" crc=\"1\"/></game></datafile>",
       "a game without a name"},
      {"<datafile>\n<game name=\"X\"><rom name=\"A\" size=\"-1\" crc=\"1\"/></game></datafile>",
       "T.DAT: line 2: the rom A has no size in digits"},
  };
  for (const Case& each : cases) {
    Result<DatFile> dat = read_dat(each.text, "T.DAT");
    ASSERT_FALSE(dat) << each.text;
    EXPECT_NE(dat.error().message().find(each.words), std::string::npos) << each.text << "\n"
                                                                         << dat.error().message();
  }
}

TEST(Dat, AnEntityNeverReadsAHostFile) {
  Result<DatFile> dat = read_dat(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>\n"
      "<datafile><game name=\"a&e;b\"><rom name=\"A\" size=\"1\" crc=\"1\"/></game></datafile>",
      "T.DAT");
  if (dat) {
    ASSERT_EQ(dat->games.size(), 1u);
    EXPECT_EQ(dat->games[0].name, "ab");
  }
  // So many entities within entities that expanding them would fill the memory.
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'k'; ++c) {
    std::string refs;
    for (int i = 0; i < 10; ++i) refs += std::string("&") + static_cast<char>(c - 1) + ";";
    bomb += std::string("<!ENTITY ") + c + " \"" + refs + "\">";
  }
  bomb += "]>\n<datafile><game name=\"&k;\"/></datafile>";
  EXPECT_FALSE(read_dat(bomb, "T.DAT"));
}

TEST(Dat, MembersAreMatchedByTheirBytesWhateverTheirNames) {
  Index index({{"Alpha", {{"A.EXE", 10, 1}, {"A.DAT", 20, 2}, {"A.TXT", 30, 3}}},
               {"Beta", {{"B.EXE", 10, 1}, {"B.DAT", 40, 4}}},
               {"Twice", {{"T.DAT", 50, 5}, {"T2.DAT", 50, 5}}},
               {"Empty", {}}});
  struct Case {
    const char* what;
    std::vector<Rom> members;
    MatchKind kind;
    const char* game;
    std::vector<std::string> differs;
  };
  const Case cases[] = {
      {"exact, in another order and case",
       {{"a.txt", 30, 3}, {"A.EXE", 10, 1}, {"a.dat", 20, 2}},
       MatchKind::exact,
       "Alpha",
       {}},
      {"renamed",
       {{"A.EXE", 10, 1}, {"LEVEL.DAT", 20, 2}, {"A.TXT", 30, 3}},
       MatchKind::renamed,
       "Alpha",
       {"LEVEL.DAT"}},
      {"one changed, one extra",
       {{"A.EXE", 10, 1}, {"A.DAT", 21, 9}, {"A.TXT", 30, 3}, {"X", 1, 7}},
       MatchKind::near,
       "Alpha",
       {"A.DAT", "X"}},
      {"one missing", {{"A.EXE", 10, 1}, {"A.TXT", 30, 3}}, MatchKind::near, "Alpha", {"A.DAT"}},
      {"the entry that shares most",
       {{"B.EXE", 10, 1}, {"B.DAT", 40, 4}, {"X", 1, 7}},
       MatchKind::near,
       "Beta",
       {"X"}},
      {"a file the entry holds twice, once",
       {{"T.DAT", 50, 5}},
       MatchKind::near,
       "Twice",
       {"T2.DAT"}},
      {"a file the entry holds twice, twice",
       {{"T.DAT", 50, 5}, {"T2.DAT", 50, 5}},
       MatchKind::exact,
       "Twice",
       {}},
      {"none", {{"A.EXE", 10, 2}}, MatchKind::none, "", {}},
      {"no members", {}, MatchKind::none, "", {}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    Match match = index.match(each.members);
    EXPECT_EQ(match.kind, each.kind);
    if (match.kind != MatchKind::none) {
      EXPECT_EQ(index.games()[match.game].name, each.game);
    }
    EXPECT_EQ(match.differs(), each.differs);
  }
}

}  // namespace
}  // namespace kel::dat
