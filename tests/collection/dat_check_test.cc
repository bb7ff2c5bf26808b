// kel check --dat on five archives made by zip and 7-Zip against a three-entry DAT in each of
// its forms: each archive's match in both reports, the entry no archive is listed as missing;
// and, through a platform that counts the opens, a second check against the same DAT and one
// against another DAT, both matched from the kept results without an archive opened.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "collection/check_report.h"
#include "collection/collection_check.h"
#include "collection/dat_check.h"
#include "tests/support/fault_injecting_platform.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

// Bitwise CRC-32 in the reflected form that zip archives store: the register starts as all ones
// and is inverted at the end. The entries of both DAT forms carry this value, so their checksums
// come from the same bytes that go into the archives.
std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // The low bit decides whether the polynomial is mixed in: 0 - 1 wraps to 0xFFFFFFFF and lets
    // it through, 0 - 0 masks it out. The shift binds tighter than the XOR, so the register moves
    // first.
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

struct File {
  const char* name;
  std::string bytes;
};

// Alpha's files are 16 and 14 bytes long. The sizes in the DATs are taken from these strings, so a
// change here reaches the archives and both DAT forms together.
const File kAlpha[] = {{"ALPHA.EXE", "MZ alpha program"}, {"ALPHA.DAT", "alpha levels\r\n"}};
const File kBeta[] = {{"BETA.EXE", "MZ beta program"}, {"BETA.DAT", "beta levels\r\n"}};
const File kGamma[] = {{"GAMMA.EXE", "MZ gamma program"}};

std::string hex(std::uint32_t crc) {
  // Eight digits and the terminating null. The zero padding keeps the width fixed, so 0x1a is
  // written as 0000001a.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc);
  return text;
}

// The array's length is deduced from the argument, so the two-file games and the one-file Gamma go
// through the same function.
template <std::size_t count>
std::string xml_game(const char* name, const File (&files)[count]) {
  std::string text = std::string("  <game name=\"") + name + "\">\n";
  for (const File& file : files) {
    text += std::string("    <rom name=\"") + file.name + "\" size=\"" +
            std::to_string(file.bytes.size()) + "\" crc=\"" + hex(crc32_of(file.bytes)) + "\"/>\n";
  }
  return text + "  </game>\n";
}

// The same entry in the parenthesised form, with the file names unquoted; that works because none
// of them holds a space.
template <std::size_t count>
std::string text_game(const char* name, const File (&files)[count]) {
  std::string text = std::string("game (\n\tname \"") + name + "\"\n";
  for (const File& file : files) {
    text += std::string("\trom ( name ") + file.name + " size " +
            std::to_string(file.bytes.size()) + " crc " + hex(crc32_of(file.bytes)) + " )\n";
  }
  return text + ")\n";
}

// Builds on drive D: five archives that each stand in a different relation to the DAT, then writes
// that DAT once as XML and once as text. Gamma is listed in both, but no archive is made for it.
class DatCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/zip", "/usr/bin/7zz"}) {
      // A skip in SetUp leaves the test body out as well, so a machine without these tools reports
      // skipped tests and not failed ones.
      if (!testing::file_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    d = machine.mount('D');
    src = machine.folder() + "/src";
    testing::make_folder(src);
    // The pointers keep the array type File[2], which both games share; Gamma's array of one would
    // not fit the list.
    for (const auto* files : {&kAlpha, &kBeta}) {
      for (const File& file : *files) testing::write_file(src + "/" + file.name, file.bytes);
    }
    // BETA.EXE's bytes under another name: size and checksum agree with the DAT and only the name
    // differs, which makes BETA.ZIP a renamed match.
    testing::write_file(src + "/B.EXE", kBeta[0].bytes);
    testing::write_file(src + "/README.TXT", "not in the DAT\r\n");
    testing::make_folder(src + "/changed");
    // The DAT's name with other contents, 22 bytes where the entry says 14. It needs a folder of
    // its own because the genuine ALPHA.DAT already lies in src.
    testing::write_file(src + "/changed/ALPHA.DAT", "alpha levels, played\r\n");
    std::string zip = "cd '" + src + "' && /usr/bin/zip -q -X ";
    shell(zip + "'" + d + "/ALPHA.Z' ALPHA.EXE ALPHA.DAT");
    shell("cd '" + src + "' && /usr/bin/7zz a -tzip '" + d +
          "/BETA.ZIP' B.EXE BETA.DAT >/dev/null");
    // The second zip run adds to the archive that the first one made. It runs inside the changed
    // folder so that the member is stored as ALPHA.DAT, without a folder in its name.
    shell(zip + "'" + d + "/CHANGED.Z' ALPHA.EXE && cd changed && /usr/bin/zip -q -X '" + d +
          "/CHANGED.Z' ALPHA.DAT");
    shell(zip + "'" + d + "/EXTRA.Z' ALPHA.EXE ALPHA.DAT README.TXT");
    shell(zip + "'" + d + "/UNKNOWN.Z' README.TXT");
    xml = machine.folder() + "/games.xml";
    testing::write_file(xml, "<?xml version=\"1.0\"?>\n<datafile>\n" +
                                 xml_game("Alpha (1991)", kAlpha) + xml_game("Beta (1992)", kBeta) +
                                 xml_game("Gamma (1993)", kGamma) + "</datafile>\n");
    text = machine.folder() + "/games.dat";
    testing::write_file(
        text, "clrmamepro (\n\tname \"Games\"\n)\n\n" + text_game("Alpha (1991)", kAlpha) +
                  text_game("Beta (1992)", kBeta) + text_game("Gamma (1993)", kGamma));
  }

  // Returns void because the ASSERT macros need it. A failure ends just this helper and SetUp goes
  // on to its next command, but googletest then leaves the test body out.
  static void shell(const std::string& line) {
    testing::ProcessOutput done = testing::run({"/bin/sh", "-c", line});
    ASSERT_EQ(done.status, 0) << line << "\n" << done.err;
  }

  testing::TempMachine machine;
  // The host folder behind D:, the folder of source files, and the paths of the XML and the text
  // DAT; SetUp fills all four.
  std::string d, src, xml, text;
};

struct Expected {
  const char* path;
  const char* match;
  const char* game;
  // The archive's own member names, not the DAT's: B.EXE for the renamed file, where the DAT says
  // BETA.EXE.
  std::vector<std::string> differs;
  const char* told;  // the end of its line in the report for people
};

// ALPHA.Z, CHANGED.Z and EXTRA.Z all lead to the same entry, so one game may be matched by several
// archives. One changed file or one file too many is enough to turn exact into near.
const Expected kExpected[] = {
    {"D:\\ALPHA.Z", "exact", "Alpha (1991)", {}, "; DAT exact Alpha (1991)"},
    {"D:\\BETA.ZIP",
     "renamed",
     "Beta (1992)",
     {"B.EXE"},
     "; DAT renamed Beta (1992): renamed B.EXE as BETA.EXE"},
    {"D:\\CHANGED.Z",
     "near",
     "Alpha (1991)",
     {"ALPHA.DAT"},
     "; DAT near Alpha (1991): changed ALPHA.DAT"},
    {"D:\\EXTRA.Z",
     "near",
     "Alpha (1991)",
     {"README.TXT"},
     "; DAT near Alpha (1991): extra README.TXT"},
    {"D:\\UNKNOWN.Z", "none", "", {}, "; in no DAT entry"},
};

TEST_F(DatCheck, EachArchiveIsNamedAfterItsEntryInBothFormsAndBothReports) {
  for (const std::string& dat : {xml, text}) {
    SCOPED_TRACE(dat);
    testing::ProcessOutput json =
        testing::run({testing::program("kel"), "check", "--json", "--dat", dat, "D:\\"});
    // Keyed by path, so the comparison does not depend on the order in which the report lists the
    // archives.
    std::map<std::string, nlohmann::json> records;
    std::vector<std::string> missing;
    nlohmann::json summary;
    std::istringstream lines(json.out);
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json object = nlohmann::json::parse(line);
      if (object["kind"] == "archive") records[object["path"]] = object;
      if (object["kind"] == "missing") missing.push_back(object["dat_game"]);
      if (object["kind"] == "summary") summary = object;
    }
    // Fatal, because looking up an absent path in the map below would quietly insert an empty
    // record.
    ASSERT_EQ(records.size(), std::size(kExpected)) << json.out << json.err;
    for (const Expected& expected : kExpected) {
      SCOPED_TRACE(expected.path);
      const nlohmann::json& record = records[expected.path];
      EXPECT_EQ(record["dat_match"], expected.match);
      EXPECT_EQ(record["dat_game"], expected.game);
      // An empty vector becomes an empty JSON array, so a record without differences must carry []
      // and not null.
      EXPECT_EQ(record["dat_differs"], nlohmann::json(expected.differs));
    }
    EXPECT_EQ(missing, std::vector<std::string>{"Gamma (1993)"});
    // 1 + 1 + 2 + 1 accounts for the five archives; missing counts DAT entries instead, here
    // Gamma.
    EXPECT_EQ(
        summary["dat"],
        nlohmann::json({{"exact", 1}, {"renamed", 1}, {"near", 2}, {"none", 1}, {"missing", 1}}));

    testing::ProcessOutput people =
        testing::run({testing::program("kel"), "check", "--dat", dat, "D:\\"});
    std::vector<std::string> shown;
    std::istringstream people_lines(people.out);
    for (std::string line; std::getline(people_lines, line);) shown.push_back(line);
    for (const Expected& expected : kExpected) {
      // The colon after the path makes the whole path count, not just its beginning.
      auto line = std::find_if(shown.begin(), shown.end(), [&](const std::string& each) {
        return each.starts_with(std::string(expected.path) + ":");
      });
      ASSERT_NE(line, shown.end()) << people.out;
      EXPECT_TRUE(line->ends_with(expected.told)) << *line;
    }
    // The missing entry last before the summary, which counts them all.
    ASSERT_GE(shown.size(), 7u) << people.out;
    // The seven lines asked for above are five archives, one missing entry and the summary; that
    // check also keeps this index in range.
    EXPECT_EQ(shown[shown.size() - 2], "missing: Gamma (1993)");
    EXPECT_TRUE(shown.back().ends_with(
        "; DAT: 1 exact, 1 renamed, 2 near, 1 in no entry, 1 entries missing"))
        << shown.back();
  }
  // The report kept from a check against a DAT is not told for a check without one.
  testing::ProcessOutput plain = testing::run({testing::program("kel"), "check", "D:\\"});
  EXPECT_EQ(plain.out.find("DAT"), std::string::npos) << plain.out;
  testing::write_file(machine.folder() + "/broken.dat", "game ( name \"X\"\n");
  testing::ProcessOutput broken = testing::run(
      {testing::program("kel"), "check", "--dat", machine.folder() + "/broken.dat", "D:\\"});
  EXPECT_NE(broken.status, 0);
  EXPECT_NE(broken.err.find("broken.dat: line 1: this entry is never closed"), std::string::npos)
      << broken.err;
  // An unreadable DAT must stop the check before any part of a report is printed.
  EXPECT_EQ(broken.out, "");
}

// The first check starts with no kept text and its results are saved; the second and third start
// from that text. Matching is a separate step after each check, which is why changing the DAT
// needs no archive read again.
TEST_F(DatCheck, KeptResultsAreMatchedAgainstAnyDatWithoutAnArchiveOpened) {
  std::unique_ptr<HostPlatform> host = machine.open();
  FaultInjectingPlatform counting(*host);
  // The lambda returns a value, so it cannot use ASSERT; a DAT that fails to parse is recorded as
  // a failure and an empty index takes its place.
  auto index_of = [](const std::string& dat_text) {
    Result<dat::DatFile> dat = dat::read_dat(dat_text, "games");
    EXPECT_TRUE(dat) << dat.error().message();
    return dat::Index(dat ? std::move(dat->games) : std::vector<dat::Game>{});
  };
  dat::Index games = index_of(testing::read_file(text));
  collection::CollectionCheck first = collection::check_collection(counting, {"D:\\"}, {}, "");
  collection::match_dats(first, games);
  std::string kept = collection::kept_text(first, 'D');

  // Clears the opens of the first check, so that the zero below speaks for the second alone.
  counting.reset_counts();
  collection::CollectionCheck second = collection::check_collection(counting, {"D:\\"}, {}, kept);
  collection::match_dats(second, games);
  EXPECT_EQ(counting.calls(Call::open), 0u);
  // The same report but for the summary's count of what was read.
  std::string before = collection::json_report(first);
  std::string after = collection::json_report(second);
  // Compares the text up to the last "read" key, leaving out that count and whatever follows it.
  EXPECT_EQ(after.substr(0, after.rfind("\"read\"")), before.substr(0, before.rfind("\"read\"")));

  // Another DAT, in which Gamma is what UNKNOWN.Z holds.
  const File unknown[] = {{"README.TXT", "not in the DAT\r\n"}};
  dat::Index other = index_of(text_game("Alpha (1991)", kAlpha) + text_game("Gamma", unknown));
  counting.reset_counts();
  // The kept text was saved after matching against the first DAT, so this also shows that old
  // matches are not carried over: BETA.ZIP was renamed there and is in no entry here.
  collection::CollectionCheck third = collection::check_collection(counting, {"D:\\"}, {}, kept);
  collection::match_dats(third, other);
  EXPECT_EQ(counting.calls(Call::open), 0u);
  for (const collection::ArchiveRecord& record : third.archives) {
    if (record.path == "D:\\UNKNOWN.Z") {
      EXPECT_EQ(record.dat_match->kind, dat::MatchKind::exact);
      EXPECT_EQ(record.dat_game, "Gamma");
    }
    if (record.path == "D:\\BETA.ZIP") {
      EXPECT_EQ(record.dat_match->kind, dat::MatchKind::none);
    }
  }
  // Both entries of this DAT have an archive: ALPHA.Z for Alpha and UNKNOWN.Z for Gamma.
  EXPECT_TRUE(third.dat_missing.empty());
}

}  // namespace
}  // namespace kel
