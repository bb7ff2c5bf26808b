// DOS paths onto host paths on a real machine: case, refusals, links kept inside the drive, and
// changes by other processes seen at once, before and after folders are watched, in every one of
// many watched folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

class Resolver : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make_folder(machine.drive_c() + "/KEL");
    testing::make_folder(machine.drive_c() + "/Games/Old");
    testing::write_file(machine.drive_c() + "/KEL/kelzinfo.dat", "x");
    testing::write_file(machine.drive_c() + "/Games/Readme.Txt", "x");
    drive_d = machine.mount('D');
    testing::make_folder(drive_d + "/TOOLS");
    platform = machine.open();
    ASSERT_EQ(platform->change_directory("\\KEL"), DosError::none);
  }

  TempMachine machine;
  std::string drive_d;
  std::unique_ptr<HostPlatform> platform;
};

// A device's name stands for the device in every folder and with every extension; no host file
// is made, changed or removed under it, even one that is there already.
TEST_F(Resolver, DeviceNamesAreDevicesNeverFiles) {
  testing::write_file(machine.drive_c() + "/KEL/NUL", "host file");
  for (const char* dos : {"NUL", "nul.txt", "\\GAMES\\CON", "d:\\tools\\Lpt1.doc", "COM4"}) {
    Result<ResolvedPath> path = platform->resolve(dos);
    ASSERT_TRUE(path.ok()) << dos;
    ASSERT_TRUE(path->device.has_value()) << dos;
    EXPECT_TRUE(path->exists && !path->is_directory && path->host.empty()) << dos;
  }
  EXPECT_EQ(platform->resolve("\\NONE\\NUL").error(), DosError::path_not_found);
  EXPECT_FALSE(platform->resolve("CONSOLE.TXT")->device);
  EXPECT_FALSE(platform->resolve("COM5")->device);

  Result<Handle> null = platform->create_file("\\GAMES\\NUL.TXT");
  ASSERT_TRUE(null.ok());
  EXPECT_EQ(*platform->write(*null, "gone", 4), 4u);
  ASSERT_EQ(platform->close(*null), DosError::none);
  Result<Handle> empty = platform->open_file("NUL", Access::read);
  ASSERT_TRUE(empty.ok());
  char byte;
  EXPECT_EQ(*platform->read(*empty, &byte, 1), 0u);
  ASSERT_EQ(platform->close(*empty), DosError::none);

  Result<Handle> printer = platform->create_file("PRN");
  ASSERT_FALSE(printer.ok());
  EXPECT_EQ(printer.error().message(), "Write fault error writing device PRN");
  EXPECT_EQ(platform->delete_file("NUL"), DosError::access_denied);
  EXPECT_EQ(platform->rename_file("\\GAMES\\README.TXT", "AUX"), DosError::access_denied);
  EXPECT_TRUE(platform->file_info("nul")->is_device);

  EXPECT_EQ(testing::read_file(machine.drive_c() + "/KEL/NUL"), "host file");
  EXPECT_FALSE(testing::file_exists(machine.drive_c() + "/Games/NUL.TXT"));
  EXPECT_FALSE(testing::file_exists(machine.drive_c() + "/PRN"));
}

TEST_F(Resolver, TurnsDosPathsIntoHostPaths) {
  struct Case {
    const char* dos;
    std::string host;  // from the drive's root
    char drive;
    bool exists;
  };
  const Case cases[] = {
      {"KELZINFO.DAT", "/KEL/kelzinfo.dat", 'C', true},  // lookup ignores case
      {"kelzinfo.dat", "/KEL/kelzinfo.dat", 'C', true},
      {"kelzip.dat", "/KEL/KELZIP.DAT", 'C', false},  // a new name is upper case
      {"\\games\\readme.txt", "/Games/Readme.Txt", 'C', true},
      {"..\\GAMES\\OLD", "/Games/Old", 'C', true},
      {".\\.\\kelzinfo.dat", "/KEL/kelzinfo.dat", 'C', true},
      {"c:/games/old/../readme.txt", "/Games/Readme.Txt", 'C', true},
      {"", "/KEL", 'C', true},
      {"\\", "", 'C', true},
      {"D:tools", "/TOOLS", 'D', true},
      {"d:\\tools\\new.exe", "/TOOLS/NEW.EXE", 'D', false},
  };
  for (const Case& c : cases) {
    Result<ResolvedPath> path = platform->resolve(c.dos);
    ASSERT_TRUE(path.ok()) << c.dos << ": " << describe(path.error());
    std::string root = c.drive == 'C' ? machine.drive_c() : drive_d;
    EXPECT_EQ(path->host, root + c.host) << c.dos;
    EXPECT_EQ(path->drive, c.drive) << c.dos;
    EXPECT_EQ(path->exists, c.exists) << c.dos;
  }
  EXPECT_EQ(platform->resolve("\\games\\readme.txt")->dos, "C:\\Games\\Readme.Txt");
}

TEST_F(Resolver, RefusesWhatCannotBeReached) {
  struct Case {
    const char* dos;
    DosError error;
  };
  const Case cases[] = {
      {"E:\\X", DosError::invalid_drive},
      {"\\NOPE\\X.DAT", DosError::path_not_found},
      {"kelzinfo.dat\\X", DosError::path_not_found},  // a file is no directory
      {"..\\..\\X", DosError::bad_name},              // above the root
      {"\\..", DosError::bad_name},
      {"A*.DAT", DosError::bad_name},
      {"A>B", DosError::bad_name},
      {"A|B", DosError::bad_name},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform->resolve(c.dos).error(), c.error) << c.dos;
  }
}

TEST_F(Resolver, PrefersTheUpperCaseSpellingWhenTwoEntriesDifferOnlyInCase) {
  testing::write_file(machine.drive_c() + "/KEL/Mixed.txt", "lower");
  testing::write_file(machine.drive_c() + "/KEL/MIXED.TXT", "upper");
  EXPECT_EQ(platform->resolve("mixed.txt")->host, machine.drive_c() + "/KEL/MIXED.TXT");
}

TEST_F(Resolver, NeverLeadsOutsideTheDriveThroughALink) {
  ASSERT_EQ(::symlink("/etc", (machine.drive_c() + "/OUT").c_str()), 0);
  EXPECT_EQ(platform->resolve("\\OUT\\PASSWD").error(), DosError::access_denied);
  EXPECT_EQ(platform->resolve("\\OUT").error(), DosError::access_denied);
  ASSERT_EQ(::symlink((machine.drive_c() + "/Games").c_str(), (machine.drive_c() + "/IN").c_str()),
            0);
  EXPECT_TRUE(platform->resolve("\\IN\\README.TXT")->exists);
}

// In a large folder a name of few letters is looked for by its spellings rather than by a scan of
// every entry; what is found, resolved or listed is the same as in a small folder that is scanned.
TEST_F(Resolver, FindsTheSameSpellingsInALargeFolderAsInASmallOne) {
  const char* const names[] = {"Mixed.Txt", "two.dat", "TWO.Dat", "b1.x",
                               "B1.x",      "dot.",    "dot",     ".hid"};
  for (const char* folder : {"/SMALL/", "/LARGE/"}) {
    std::string host = machine.drive_c() + folder;
    testing::make_folder(host);
    for (const char* name : names) testing::write_file(host + name, name);
    ASSERT_EQ(::symlink("nowhere", (host + "gone.lnk").c_str()), 0);  // a dangling link
  }
  for (int i = 0; i < 3000; ++i) {
    testing::write_file(machine.drive_c() + "/LARGE/filler" + std::to_string(i), "");
  }
  // What a lookup in each folder gives, as one text to compare.
  auto found = [&](const std::string& folder) {
    std::string seen;
    for (const char* name : {"MIXED.TXT", "mixed.txt", "TWO.DAT", "B1.X", "NEW.TXT", "DOT.", "DOT",
                             ".HID", "GONE.LNK"}) {
      Result<ResolvedPath> path = platform->resolve(folder + name);
      seen += std::string(name) + " -> " +
              (!path          ? "refused"
               : path->exists ? path->dos.substr(folder.size() + 2)
                              : "none");
      Result<std::vector<DirEntry>> listed = platform->list_directory(folder, name);
      for (const DirEntry& entry : listed ? *listed : std::vector<DirEntry>{}) {
        seen += " " + entry.name;
      }
      seen += "\n";
    }
    return seen;
  };
  std::string small = found("\\SMALL\\");
  EXPECT_EQ(small,
            "MIXED.TXT -> Mixed.Txt Mixed.Txt\n"
            "mixed.txt -> Mixed.Txt Mixed.Txt\n"
            "TWO.DAT -> TWO.Dat TWO.Dat two.dat\n"
            "B1.X -> B1.x B1.x b1.x\n"
            "NEW.TXT -> none\n"
            "DOT. -> dot. dot dot.\n"
            "DOT -> dot dot dot.\n"
            ".HID -> .hid .hid\n"
            "GONE.LNK -> none\n");
  EXPECT_EQ(found("\\LARGE\\"), small);
}

// Lookups scan folders until scans have cost a few thousand entries, and then watch them: in
// both ways a change by another process is seen at once.
TEST_F(Resolver, SeesHostChangesAtOnceBeforeAndAfterFoldersAreWatched) {
  // Names of so many letters are never looked for by their spellings: each lookup is a scan.
  std::string many = machine.drive_c() + "/MANY/";
  testing::make_folder(many);
  for (int i = 0; i < 300; ++i) testing::write_file(many + "manyletters" + std::to_string(i), "");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "scanned" : "watched");
    std::string kel = machine.drive_c() + "/KEL/";
    EXPECT_FALSE(platform->resolve("LATER.DAT")->exists);
    testing::write_file(kel + "later.dat", "x");
    EXPECT_EQ(platform->resolve("LATER.DAT")->host, kel + "later.dat");
    ASSERT_EQ(::rename((kel + "later.dat").c_str(), (kel + "Moved.dat").c_str()), 0);
    EXPECT_FALSE(platform->resolve("LATER.DAT")->exists);
    EXPECT_EQ(platform->resolve("moved.DAT")->host, kel + "Moved.dat");
    testing::write_file(kel + "a.dat", "x");  // a spelling that sorts first now wins
    testing::write_file(kel + "A.Dat", "x");
    EXPECT_EQ(platform->resolve("a.dat")->host, kel + "A.Dat");
    ASSERT_EQ(::unlink((kel + "A.Dat").c_str()), 0);
    EXPECT_EQ(platform->resolve("a.dat")->host, kel + "a.dat");
    // A folder made anew under an old name is a new folder, not the old one's names.
    testing::make_folder(machine.drive_c() + "/TMPDIR");
    testing::write_file(machine.drive_c() + "/TMPDIR/one.txt", "x");
    EXPECT_TRUE(platform->resolve("\\TMPDIR\\ONE.TXT")->exists);
    std::filesystem::remove_all(machine.drive_c() + "/TMPDIR");
    testing::make_folder(machine.drive_c() + "/TMPDIR");
    EXPECT_FALSE(platform->resolve("\\TMPDIR\\ONE.TXT")->exists);
    std::filesystem::remove_all(machine.drive_c() + "/TMPDIR");
    ASSERT_EQ(::unlink((kel + "Moved.dat").c_str()), 0);
    ASSERT_EQ(::unlink((kel + "a.dat").c_str()), 0);
    // Names looked for in a folder of many entries spend what scans may cost.
    for (int i = 0; round == 0 && i < 150; ++i) {
      EXPECT_EQ(platform->resolve("\\MANY\\MANYLETTERS" + std::to_string(i))->host,
                many + "manyletters" + std::to_string(i));
    }
  }
}

// Watched folders' notices come by several queues, each folder's by one: a change in any of many
// watched folders, made between two lookups in other folders, is seen by the next lookup in it.
TEST_F(Resolver, SeesChangesInEveryOneOfManyWatchedFolders) {
  std::string many = machine.drive_c() + "/MANY/";
  testing::make_folder(many);
  for (int i = 0; i < 300; ++i) testing::write_file(many + "manyletters" + std::to_string(i), "");
  // Scans spend their budget, and folders are watched from then on.
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(platform->resolve("\\MANY\\MANYLETTERS" + std::to_string(i))->exists);
  }
  constexpr int kFolders = 24;
  auto folder = [&](int i) { return machine.drive_c() + "/F" + std::to_string(i) + "/"; };
  auto dos = [](int i) { return "\\F" + std::to_string(i) + "\\NEW.TXT"; };
  for (int i = 0; i < kFolders; ++i) {
    testing::make_folder(folder(i));
    EXPECT_FALSE(platform->resolve(dos(i))->exists);  // listed and watched
  }
  for (int i = 0; i < kFolders; ++i) {
    testing::write_file(folder(i) + "new.txt", "x");
    EXPECT_EQ(platform->resolve(dos((i + 1) % kFolders))->exists, i + 1 == kFolders) << i;
    EXPECT_EQ(platform->resolve(dos(i))->host, folder(i) + "new.txt") << i;
  }
  for (int i = 0; i < kFolders; ++i) {
    ASSERT_EQ(::rename((folder(i) + "new.txt").c_str(), (folder(i) + "NEW.TXT").c_str()), 0);
    EXPECT_EQ(platform->resolve(dos(i))->host, folder(i) + "NEW.TXT") << i;
    ASSERT_EQ(::unlink((folder(i) + "NEW.TXT").c_str()), 0);
    EXPECT_FALSE(platform->resolve(dos(i))->exists) << i;
  }
}

}  // namespace
}  // namespace kel
