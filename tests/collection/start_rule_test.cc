// The start rule and the images over tables of member lists: which member starts and why, what
// is refused, and the order in which discs are mounted.
#include "collection/start_rule.h"

#include <gtest/gtest.h>

namespace kel::collection {
namespace {

// Gives each member the same number, 100, since the start cases differ in their names alone.
std::vector<MemberName> members_of(const std::vector<std::string>& names) {
  std::vector<MemberName> members;
  for (const std::string& name : names) members.push_back({name, 100});
  return members;
}

// One archive with its settings and the expected outcome. An empty start means a refusal: then
// problem is compared and reason is ignored, so the run_rule in those rows says nothing.
struct StartCase {
  const char* archive;
  std::vector<std::string> members;
  const char* settings;  // the settings file's text
  const char* start;     // "" when there is none
  StartReason reason;
  const char* problem;  // a part of it, when there is no start
};

TEST(StartRule, ChoosesByTheFirstRuleThatGivesAMember) {
  // GAME.EXE starts by the run rule in GAME.Z but by the archive's name in GAME.ZIP. Case is
  // ignored, yet the member's own spelling comes back. GAME.COM goes before GAME.BAT, and programs
  // in folders do not count: DATA/X.EXE leaves PLAY.EXE the only one. A start= line overrides all
  // of this and may reach into a folder. The last row is refused although a member has exactly
  // that name.
  const StartCase cases[] = {
      {"GAME.Z", {"GAME.EXE", "GO.BAT"}, "", "GAME.EXE", StartReason::run_rule, ""},
      {"GAME.ZIP", {"game.exe", "SETUP.EXE"}, "", "game.exe", StartReason::archive_name, ""},
      {"GAME.ZIP", {"GAME.BAT", "GAME.COM"}, "", "GAME.COM", StartReason::archive_name, ""},
      {"PACK.ZIP",
       {"PLAY.EXE", "README.TXT", "DATA/X.EXE"},
       "",
       "PLAY.EXE",
       StartReason::only_program,
       ""},
      {"PACK.ZIP", {"GO.BAT", "BIN/MAIN.EXE"}, "", "GO.BAT", StartReason::only_program, ""},
      {"PACK.ZIP",
       {"GO.BAT", "BIN/MAIN.EXE"},
       "[kel]\nstart = bin\\main.exe\n",
       "BIN\\MAIN.EXE",
       StartReason::settings,
       ""},
      {"GAME.Z",
       {"GAME.EXE", "GO.BAT"},
       "[KEL]\nSTART=go.bat\n",
       "GO.BAT",
       StartReason::settings,
       ""},
      {"PACK.ZIP",
       {"A.EXE", "B.COM"},
       "",
       "",
       StartReason::run_rule,
       "its top holds 2 programs (A.EXE, B.COM) and none named PACK"},
      {"DOCS.ZIP", {"README.TXT"}, "", "", StartReason::run_rule, "its top holds no program"},
      {"PACK.ZIP",
       {"A.EXE"},
       "[kel]\nstart=GONE.BAT\n",
       "",
       StartReason::run_rule,
       "start=GONE.BAT in PACK.CONF names no member of the archive"},
      {"PACK.ZIP",
       {"A.EXE"},
       "[kel]\nstart=..\\A.EXE\n",
       "",
       StartReason::run_rule,
       "not climb out"},
      {"PACK.ZIP",
       {"A.EXE"},
       "[kel]\nstart=C:\\A.EXE\n",
       "",
       StartReason::run_rule,
       "without a drive"},
      {"PACK.ZIP",
       {"README.TXT"},
       "[kel]\nstart=README.TXT\n",
       "",
       StartReason::run_rule,
       "DOS starts only"},
      {"PACK.ZIP",
       {"A.BAT|DEL X.BAT"},
       "[kel]\nstart=A.BAT|DEL X.BAT\n",
       "",
       StartReason::run_rule,
       "a character no DOS name may hold"},
  };
  for (const StartCase& row : cases) {
    SCOPED_TRACE(std::string(row.archive) + " " + row.settings);
    // The settings file's name comes from the archive's, PACK.CONF for PACK.ZIP, and is passed
    // along because the problem texts quote it.
    StartSettings settings = read_start_settings(start_settings_name(row.archive), row.settings);
    StartChoice choice = choose_start(row.archive, members_of(row.members), settings);
    // A refusal leaves member empty, so this one comparison covers both kinds of row.
    EXPECT_EQ(choice.member, row.start) << choice.problem;
    if (choice.found()) {
      EXPECT_EQ(choice.reason, row.reason);
    } else {
      // An empty text is found in any string, so a refused row must name part of its problem to
      // test anything.
      EXPECT_NE(choice.problem.find(row.problem), std::string::npos) << choice.problem;
    }
  }
  // Only the run rule's own start is the run program's road; --program never is.
  std::vector<MemberName> game = members_of({"GAME.EXE", "INSTALL.EXE"});
  EXPECT_TRUE(is_run_rule_start("GAME.Z", choose_start("GAME.Z", game, {})));
  // The same members and the same chosen program, but in a .ZIP the archive's name decides, so
  // this is not the run rule's start.
  EXPECT_FALSE(is_run_rule_start("GAME.ZIP", choose_start("GAME.ZIP", game, {})));
  // The name is matched without regard to case and returned as the archive spells it.
  StartChoice asked = asked_start("install.exe", game);
  EXPECT_EQ(asked.member, "INSTALL.EXE");
  EXPECT_FALSE(is_run_rule_start("GAME.Z", asked));
  EXPECT_FALSE(asked_start("SETUP.EXE", game).found());
}

TEST(StartRule, FindsDiscsInNameOrderAndTheTracksOfTheirSheets) {
  // SAVE.IMG and BOOT.IMG share an extension and are told apart by size: 4096 is left out, while
  // 737280, the bytes of a 720 KB floppy, is taken. The name holding a semicolon and a drive
  // appears in neither list.
  std::vector<MemberName> members = {
      {"DISC10.ISO", 1000},    {"DISC2.ISO", 1000},    {"CD/GAME.CUE", 90}, {"CD/GAME.BIN", 5000},
      {"CD/TRACK02.WAV", 800}, {"DISK1.IMA", 1474560}, {"SAVE.IMG", 4096},  {"BOOT.IMG", 737280},
      {"LOST.CUE", 60},        {"A;C:\\X.ISO", 1000},
  };
  // Keyed by the member names as stored, with forward slashes. A track is looked for in its
  // sheet's folder, so GAME.BIN means CD/GAME.BIN, and its name may stand with or without quotes.
  std::map<std::string, std::string> sheets = {
      {"CD/GAME.CUE",
       "FILE \"GAME.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\nFILE TRACK02.WAV WAVE\r\n"},
      {"LOST.CUE", "FILE \"LOST.BIN\" BINARY\n"},
  };
  DiscImages images = find_images(members, sheets, {});
  // Numbers in names compare by value, so DISC2 comes before DISC10, where plain text order would
  // reverse them. LOST.CUE stays in the list even though its track is absent; that is reported
  // among the problems below.
  EXPECT_EQ(images.cds,
            (std::vector<std::string>{"CD\\GAME.CUE", "DISC2.ISO", "DISC10.ISO", "LOST.CUE"}));
  EXPECT_EQ(images.floppies, (std::vector<std::string>{"BOOT.IMG", "DISK1.IMA"}));
  EXPECT_EQ(images.problems, (std::vector<std::string>{
                                 "LOST.CUE names the track LOST.BIN, which the archive does not "
                                 "hold"}));
  // cd= puts the discs it names first, by their names with or without their folder.
  images = find_images(members, sheets, {"disc10.iso", "GAME.CUE"});
  // The two named discs come in the order given, and the rest follow in name order.
  EXPECT_EQ(images.cds,
            (std::vector<std::string>{"DISC10.ISO", "CD\\GAME.CUE", "DISC2.ISO", "LOST.CUE"}));
  // The list is split at the comma and the space after it is dropped; the order stays as written,
  // not sorted.
  StartSettings order = read_start_settings("G.CONF", "[kel]\ncd=DISC2.ISO, DISC1.ISO\n");
  EXPECT_EQ(order.cd_order, (std::vector<std::string>{"DISC2.ISO", "DISC1.ISO"}));
}

}  // namespace
}  // namespace kel::collection
