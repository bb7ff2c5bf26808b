// Archives shaped as real collections hold them, run by kel run in the real emulator: a .ZIP
// name, a batch start named in the settings, CD images (ISO, CUE with BIN, two discs in order)
// mounted from inside the archive, and an installer run once whose work is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/emulator/dos_machine.h"

namespace kel::testing {
namespace {

bool have_tools() { return file_exists("/usr/bin/zip") && file_exists("/usr/bin/genisoimage"); }

std::string dos_program_bytes(const std::string& name) {
  return read_file(dos_program_folder() + "/" + name);
}

// A disc image holding DISC.TXT with the disc's number.
std::string disc_image(const std::string& scratch, char number) {
  std::string folder = scratch + "/disc" + number;
  std::filesystem::create_directories(folder);
  write_file(folder + "/DISC.TXT", std::string(1, number));
  std::string image = scratch + "/disc" + number + ".iso";
  EXPECT_EQ(run({"/usr/bin/genisoimage", "-quiet", "-o", image, folder}).status, 0);
  return read_file(image);
}

class CollectionRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "zip or genisoimage is not installed";
    scratch = machine.machine().folder() + "/scratch";
    std::filesystem::create_directories(scratch);
  }

  // Packs the files (name in the archive: bytes) into \PLAY\<archive> with zip.
  void pack(const std::string& archive, const std::map<std::string, std::string>& files) {
    std::string source = scratch + "/" + archive + ".src";
    std::filesystem::remove_all(source);
    for (const auto& [name, bytes] : files) {
      std::filesystem::path path = source + "/" + name;
      std::filesystem::create_directories(path.parent_path());
      write_file(path.string(), bytes);
    }
    machine.make_directory("\\PLAY");
    std::string target = machine.host("\\PLAY") + "/" + archive;
    ASSERT_EQ(run({"/bin/sh", "-c", "cd '" + source + "' && zip -qr -X '" + target + "' ."}).status,
              0);
  }

  ProcessOutput kel(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program("kel"));
    return run(arguments);
  }

  DosMachine machine;
  std::string scratch;
};

struct RunCase {
  const char* what;
  const char* archive;
  std::map<std::string, std::string> files;
  const char* says;    // part of the line said before the run
  int status;          // the start's own
  const char* erased;  // the start, gone after the run
};

TEST_F(CollectionRuns, EachShapeRunsItsStartWithItsDiscs) {
  std::string disc1 = disc_image(scratch, '1'), disc2 = disc_image(scratch, '2');
  auto program_bytes = dos_program_bytes;
  const std::string cue =
      "FILE \"GAME.BIN\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n";
  const RunCase cases[] = {
      {"a .ZIP name runs NAME.EXE",
       "GAME.ZIP",
       {{"GAME.EXE", program_bytes("HELLO.EXE")}},
       "starting GAME.EXE (named as the archive is)",
       3,
       "GAME.EXE"},
      {"the run program's own road is unchanged",
       "HELLO.Z",
       {{"HELLO.EXE", program_bytes("HELLO.EXE")}},
       "starting HELLO.EXE (by the run rule)",
       3,
       "HELLO.EXE"},
      {"start= names a batch file, whose last program's status passes",
       "PACK.ZIP",
       {{"PACK.CONF", "[kel]\nstart=GO.BAT\n"},
        {"GO.BAT", "@echo off\r\nFIRST DATA.TXT\r\necho done\r\n"},
        {"FIRST.COM", program_bytes("FIRST.COM")},
        {"DATA.TXT", "4"}},
       "starting GO.BAT (named by start= in PACK.CONF)",
       4,
       "GO.BAT"},
      {"the one program at the top",
       "TOOLS.ZIP",
       {{"RUNME.COM", program_bytes("FIRST.COM")}, {"README.TXT", "x"}},
       "starting RUNME.COM (the one program at the archive's top)",
       255,
       "RUNME.COM"},
      {"an ISO in a folder is drive D:",
       "CDGAME.ZIP",
       {{"CDGAME.COM", program_bytes("FIRST.COM")}, {"CD/GAME.ISO", disc1}},
       "drive D: holds the disc CD\\GAME.ISO",
       1,
       "CDGAME.COM"},
      {"a CUE sheet with its BIN track",
       "CUEGAME.ZIP",
       {{"CUEGAME.COM", program_bytes("FIRST.COM")}, {"GAME.CUE", cue}, {"GAME.BIN", disc2}},
       "drive D: holds the disc GAME.CUE",
       2,
       "CUEGAME.COM"},
      {"two discs, the first in the drive",
       "TWO.ZIP",
       {{"TWO.COM", program_bytes("FIRST.COM")}, {"DISC2.ISO", disc2}, {"DISC1.ISO", disc1}},
       "drive D: holds the discs DISC1.ISO and DISC2.ISO",
       1,
       "TWO.COM"},
      {"cd= puts another disc first",
       "ORDER.ZIP",
       {{"ORDER.COM", program_bytes("FIRST.COM")},
        {"DISC1.ISO", disc1},
        {"DISC2.ISO", disc2},
        {"ORDER.CONF", "[kel]\ncd=DISC2.ISO\n"}},
       "drive D: holds the discs DISC2.ISO and DISC1.ISO",
       2,
       "ORDER.COM"},
  };
  for (const RunCase& row : cases) {
    SCOPED_TRACE(row.what);
    pack(row.archive, row.files);
    ProcessOutput ran = kel({"run", "C:\\PLAY", row.archive});
    EXPECT_NE(ran.out.find(row.says), std::string::npos) << ran.out << ran.err;
    EXPECT_EQ(ran.status, row.status) << ran.out << ran.err;
    EXPECT_FALSE(machine.exists(std::string("\\PLAY\\") + row.erased)) << ran.out;
    EXPECT_TRUE(machine.exists(std::string("\\PLAY\\") + row.archive));
  }
  // Nothing was left for the run program: it took only the run rule's archive.
  EXPECT_FALSE(machine.exists("\\KEL\\RUNKEL.DAT"));

  // The check names the same starts and images, and the CUE sheet whose track is missing.
  pack("LOST.ZIP", {{"LOST.COM", dos_program_bytes("FIRST.COM")}, {"LOST.CUE", cue}});
  ProcessOutput checked = kel({"check", "--json", "C:\\PLAY"});
  std::map<std::string, nlohmann::json> records;
  std::istringstream lines(checked.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json object = nlohmann::json::parse(line);
    if (object["kind"] == "archive") records[object["path"]] = object;
  }
  EXPECT_EQ(records["C:\\PLAY\\GAME.ZIP"]["program"], "GAME.EXE") << checked.out;
  EXPECT_EQ(records["C:\\PLAY\\GAME.ZIP"]["runs"], true);
  EXPECT_EQ(records["C:\\PLAY\\PACK.ZIP"]["program"], "GO.BAT");
  EXPECT_EQ(records["C:\\PLAY\\PACK.ZIP"]["start_reason"], "named by start= in PACK.CONF");
  EXPECT_EQ(records["C:\\PLAY\\ORDER.ZIP"]["images"],
            nlohmann::json::array({"DISC2.ISO", "DISC1.ISO"}));
  EXPECT_EQ(records["C:\\PLAY\\CDGAME.ZIP"]["images"], nlohmann::json::array({"CD\\GAME.ISO"}));
  EXPECT_EQ(records["C:\\PLAY\\LOST.ZIP"]["image_problems"],
            nlohmann::json::array({"LOST.CUE names the track GAME.BIN, which the archive does "
                                   "not hold"}));
  EXPECT_EQ(checked.status, 1);  // LOST.ZIP's missing track is a problem
}

// An installer run once with --program; its work is kept as the archive's save, the directory
// tidied, and the next run lays it over so that the game finds what the installer made.
TEST_F(CollectionRuns, AnInstallersWorkIsKeptAndFoundOnTheNextRun) {
  pack("GAME.ZIP", {{"GAME.CONF", "[kel]\nstart=GO.BAT\n"},
                    {"GO.BAT", "@echo off\r\nFIRST WRITTEN.TXT\r\n"},
                    {"FIRST.COM", dos_program_bytes("FIRST.COM")},
                    {"INSTALL.COM", dos_program_bytes("WRITE.COM")}});
  // Before the install the game finds nothing.
  EXPECT_EQ(kel({"run", "C:\\PLAY", "GAME.ZIP"}).status, 255);
  ProcessOutput installed = kel({"run", "--program", "INSTALL.COM", "C:\\PLAY", "GAME.ZIP"});
  EXPECT_EQ(installed.status, 0) << installed.out << installed.err;
  EXPECT_NE(installed.out.find("starting INSTALL.COM (as --program asks)"), std::string::npos);
  EXPECT_FALSE(machine.exists("\\PLAY\\INSTALL.COM"));
  ProcessOutput kept = kel({"keep", "C:\\PLAY", "GAME.ZIP"});
  EXPECT_NE(kept.out.find("kept 1 change"), std::string::npos) << kept.out << kept.err;
  EXPECT_EQ(kel({"tidy", "C:\\PLAY", "GAME.ZIP"}).status, 0);
  EXPECT_FALSE(machine.exists("\\PLAY\\FIRST.COM"));
  // 'w', the first letter WRITE.COM writes, less '0'.
  ProcessOutput game = kel({"run", "C:\\PLAY", "GAME.ZIP"});
  EXPECT_EQ(game.status, 'w' - '0') << game.out << game.err;
  EXPECT_EQ(machine.read("\\PLAY\\WRITTEN.TXT"), "written by a DOS program\r\n");
}

}  // namespace
}  // namespace kel::testing
