// kel as a user meets it: each verb on a real machine, with the real programs of the suite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "emulator/scratch_files.h"
#include "platform/host_main.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

bool suite_is_built() {
  for (const char* name : {"kelzip", "kelcom", "runkel", "kelcmd", "pkzip", "pkunzip"}) {
    if (!testing::file_exists(testing::program(name))) return false;
  }
  return testing::file_exists("/usr/bin/zip");
}

testing::ProcessOutput kel(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {testing::program("kel")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing::run(argv);
}

class Verbs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!suite_is_built()) GTEST_SKIP() << "the suite's programs are not all built";
    c = machine.drive_c();
    for (const char* folder : {"SRC", "GAMES", "BACKUP", "PLAY"})
      testing::make_folder(c + "/" + folder);
    testing::write_file(c + "/SRC/GAME.EXE", "#!/bin/sh\necho ran > RAN.TXT\n");
    ::chmod((c + "/SRC/GAME.EXE").c_str(), 0755);
    testing::write_file(c + "/SRC/README.TXT", "read me\r\n");
    testing::write_file(c + "/SRC/LEVELS.DAT", "1,2,3\r\n");
    testing::ProcessOutput zip = testing::run(
        {"/bin/sh", "-c",
         "cd '" + c + "/SRC' && /usr/bin/zip -q GAME.Z GAME.EXE README.TXT LEVELS.DAT"});
    ASSERT_EQ(zip.status, 0) << zip.err;
  }

  std::string home(const std::string& name) { return c + "/KEL/" + name; }

  TempMachine machine;
  std::string c;
};

TEST_F(Verbs, UnpackWritesTheRequestRunsKelzipAndShowsTheList) {
  testing::ProcessOutput output = kel({"unpack", "\\SRC\\GAME.Z", "C:\\GAMES"});
  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(testing::read_file(home("KELZINFO.DAT")), "\\SRC\\GAME.Z\r\nC:\\GAMES\r\n");
  EXPECT_EQ(testing::read_file(home("KELZIP.DAT")), "GAME.EXE\r\nREADME.TXT\r\nLEVELS.DAT\r\n");
  EXPECT_TRUE(testing::file_exists(c + "/GAMES/LEVELS.DAT"));
  EXPECT_NE(output.out.find("  README.TXT\n"), std::string::npos) << output.out;
  EXPECT_NE(output.out.find("current directory: C:\\GAMES"), std::string::npos) << output.out;
  EXPECT_EQ(kel({"pwd"}).out, "C:\\GAMES\n");
  EXPECT_EQ(kel({"list"}).out,
            "unpack list \\KEL\\KELZIP.DAT:\n  GAME.EXE\n  README.TXT\n  LEVELS.DAT\n");
}

TEST_F(Verbs, CopyZipAddAndRunLeaveWhatTheirProgramsPromise) {
  testing::ProcessOutput copied =
      kel({"copy", "C:\\BACKUP", "README.TXT", "C:\\SRC", "LEVELS.DAT", "C:\\SRC"});
  EXPECT_EQ(copied.status, 0) << copied.out;
  EXPECT_EQ(testing::read_file(c + "/BACKUP/README.TXT"), "read me\r\n");
  EXPECT_EQ(testing::read_file(c + "/BACKUP/LEVELS.DAT"), "1,2,3\r\n");
  EXPECT_EQ(testing::read_file(home("KELLIST.DAT")),
            "README.TXT,C:\\SRC\r\nLEVELS.DAT,C:\\SRC\r\n");
  EXPECT_FALSE(testing::file_exists(home("KELCOM.DAT")));  // read and erased
  EXPECT_EQ(kel({"pwd"}).out, "C:\\KEL\n");

  testing::ProcessOutput zipped = kel({"zip", "BUNDLE.ZIP", "README.TXT", "C:\\BACKUP"});
  EXPECT_EQ(zipped.status, 0) << zipped.out;
  testing::ProcessOutput listing = testing::run({"/usr/bin/unzip", "-l", c + "/BUNDLE.ZIP"});
  EXPECT_NE(listing.out.find("README.TXT"), std::string::npos) << listing.out;
  EXPECT_FALSE(testing::file_exists(c + "/KELSTAGE"));

  testing::write_file(home("KELZIP.DAT"), "GAME.EXE\r\n");
  testing::write_file(c + "/BACKUP/NOTES.TXT", "notes\r\n");
  testing::ProcessOutput added = kel({"add", "NOTES.TXT", "C:\\BACKUP", "GAME.Z", "C:\\SRC"});
  EXPECT_EQ(added.status, 0) << added.out;
  EXPECT_EQ(testing::read_file(home("KELZIP.DAT")), "GAME.EXE\r\nNOTES.TXT\r\n");
  listing = testing::run({"/usr/bin/unzip", "-l", c + "/SRC/GAME.Z"});
  EXPECT_NE(listing.out.find("NOTES.TXT"), std::string::npos) << listing.out;
  EXPECT_EQ(kel({"pwd"}).out, "C:\\SRC\n");

  testing::run({"/bin/cp", c + "/SRC/GAME.Z", c + "/PLAY/GAME.Z"});
  testing::ProcessOutput ran = kel({"run", "C:\\PLAY", "GAME.Z"});
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(testing::read_file(c + "/PLAY/RAN.TXT"), "ran\n");
  EXPECT_FALSE(testing::file_exists(c + "/PLAY/GAME.EXE"));
  EXPECT_TRUE(testing::file_exists(c + "/PLAY/LEVELS.DAT"));
  EXPECT_FALSE(testing::file_exists(home("RUNKEL.DAT")));
  EXPECT_EQ(kel({"pwd"}).out, "C:\\PLAY\n");
}

// Archives as downloads and disk sets hold them pass the request's checks, as the archivers read
// them: bytes in front of the archive, and a split archive named by its last part.
TEST_F(Verbs, UnpackTakesAnArchiveWithBytesInFrontAndASplitOne) {
  testing::write_file(c + "/SRC/JUNK.ZIP",
                      std::string(5000, 'x') + testing::read_file(c + "/SRC/GAME.Z"));
  testing::make_folder(c + "/SPLIT");
  testing::write_file(c + "/SPLIT/BIG.DAT", std::string(400000, 'b') + std::string(400000, 'c'));
  ASSERT_EQ(
      testing::run({"/bin/sh", "-c", "cd '" + c + "/SPLIT' && zip -q -0 -s 300k PARTS.ZIP BIG.DAT"})
          .status,
      0);
  for (const char* archive : {"\\SRC\\JUNK.ZIP", "\\SPLIT\\PARTS.ZIP"}) {
    testing::ProcessOutput unpacked = kel({"unpack", archive, "C:\\GAMES"});
    EXPECT_EQ(unpacked.status, 0) << archive << unpacked.out << unpacked.err;
  }
  EXPECT_TRUE(testing::file_exists(c + "/GAMES/README.TXT"));
  EXPECT_EQ(testing::read_file(c + "/GAMES/BIG.DAT").size(), 800000u);
}

// One of the machine's own files that is not a plain file (as an archive of an older pkunzip
// left KEL\RUNKEL.DAT\X.TXT) is named by kel doctor, and --repair moves it aside whole: the
// launcher is written back, a suite file stays missing, and the next request runs.
TEST_F(Verbs, DoctorNamesAMachineFileThatIsNoFileAndRepairMovesItAside) {
  testing::make_folder(home("RUNKEL.DAT"));
  testing::write_file(home("RUNKEL.DAT/X.TXT"), "kept\r\n");
  ASSERT_EQ(::mkfifo(home("KELCHG.DAT").c_str(), 0644), 0);
  std::filesystem::remove(c + "/COMMAND.COM");
  testing::make_folder(c + "/COMMAND.COM");
  testing::write_file(c + "/COMMAND.COM/X", "mine");

  testing::ProcessOutput look = kel({"doctor"});
  EXPECT_EQ(look.status, 1);
  for (const char* said : {"C:\\KEL\\RUNKEL.DAT, a file of the machine's own, is a folder, not a "
                           "file (kel doctor --repair moves it aside)",
                           "C:\\KEL\\KELCHG.DAT, a file of the machine's own, is a FIFO",
                           "C:\\COMMAND.COM, a file of the machine's own, is a folder"}) {
    EXPECT_NE(look.out.find(said), std::string::npos) << said << "\n" << look.out;
  }
  EXPECT_TRUE(std::filesystem::is_directory(home("RUNKEL.DAT")));

  testing::ProcessOutput repaired = kel({"doctor", "--repair"});
  for (const char* said :
       {"is a folder, not a file; moved aside to C:\\KEL\\RUNKEL.DAT.KEL-SAVED-1",
        "is a FIFO, not a file; moved aside to C:\\KEL\\KELCHG.DAT.KEL-SAVED-1",
        "moved aside to C:\\COMMAND.COM.KEL-SAVED-1", "written back"}) {
    EXPECT_NE(repaired.out.find(said), std::string::npos) << said << "\n" << repaired.out;
  }
  EXPECT_EQ(testing::read_file(home("RUNKEL.DAT.KEL-SAVED-1/X.TXT")), "kept\r\n");
  EXPECT_EQ(testing::read_file(c + "/COMMAND.COM.KEL-SAVED-1/X"), "mine");
  EXPECT_FALSE(testing::file_exists(home("RUNKEL.DAT")));
  EXPECT_FALSE(testing::file_exists(home("KELCHG.DAT")));
  struct stat launcher;
  ASSERT_EQ(::lstat((c + "/COMMAND.COM").c_str(), &launcher), 0);
  EXPECT_TRUE(S_ISREG(launcher.st_mode));

  testing::ProcessOutput after = kel({"doctor"});
  EXPECT_EQ(after.out.find("machine file:"), std::string::npos) << after.out;
  EXPECT_EQ(after.out.find("launcher:"), std::string::npos) << after.out;
  testing::run({"/bin/cp", c + "/SRC/GAME.Z", c + "/PLAY/GAME.Z"});
  testing::ProcessOutput ran = kel({"run", "C:\\PLAY", "GAME.Z"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_EQ(testing::read_file(c + "/PLAY/RAN.TXT"), "ran\n");
}

// A misspelt archive name is refused, naming the archive, and nothing is written; --new makes the
// archive and refuses one that is there.
TEST_F(Verbs, AddToAnArchiveThatIsNotThereNeedsNew) {
  testing::write_file(c + "/BACKUP/NOTES.TXT", "notes\r\n");
  testing::ProcessOutput refused = kel({"add", "NOTES.TXT", "C:\\BACKUP", "GAMR.Z", "C:\\SRC"});
  EXPECT_EQ(refused.status, 127);
  EXPECT_NE(refused.err.find("GAMR.Z does not exist (kel add --new"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(testing::file_exists(c + "/SRC/GAMR.Z"));
  EXPECT_FALSE(testing::file_exists(home("KELCOM.DAT")));

  testing::ProcessOutput made =
      kel({"add", "--new", "NOTES.TXT", "C:\\BACKUP", "NEW.Z", "C:\\SRC"});
  EXPECT_EQ(made.status, 0) << made.out << made.err;
  testing::ProcessOutput listing = testing::run({"/usr/bin/unzip", "-Z1", c + "/SRC/NEW.Z"});
  EXPECT_EQ(listing.out, "NOTES.TXT\n");
  testing::ProcessOutput again =
      kel({"add", "NOTES.TXT", "C:\\BACKUP", "GAME.Z", "C:\\SRC", "--new"});
  EXPECT_EQ(again.status, 125);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
}

// Every file below the machine folder with its bytes, to show that a refused request changed
// nothing.
// Every file of the machine but its lock files, which a request takes and leaves empty.
std::map<std::string, std::string> machine_files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string path = entry.path().string().substr(folder.size());
    if (path.ends_with(".lock") || path.starts_with("/locks")) continue;
    files[path] = entry.is_directory() ? "<dir>" : testing::read_file(entry.path().string());
  }
  return files;
}

TEST_F(Verbs, RefusesABadRequestBeforeWritingAnything) {
  testing::write_file(c + "/SRC/EMPTY.ZIP", "");
  testing::write_file(c + "/SRC/TEXT.ZIP", "not an archive\r\n");
  std::string whole = testing::read_file(c + "/SRC/GAME.Z");
  testing::write_file(c + "/SRC/CUT.ZIP", whole.substr(0, whole.size() / 2));
  testing::write_file(c + "/PLAY/GAME.ZIP", whole);
  testing::write_file(c + "/PLAY/GAME.Z", whole);
  testing::make_folder(c + "/SRC/DOCS");
  testing::write_file(c + "/SRC/DOCS/README.TXT", "only words\r\n");
  ASSERT_EQ(testing::run({"/usr/bin/zip", "-qj", c + "/PLAY/DOCS.ZIP", c + "/SRC/DOCS/README.TXT"})
                .status,
            0);
  testing::make_folder(c + "/KELSTAGE");
  testing::write_file(c + "/KELSTAGE/OLD.TXT", "left over\r\n");
  machine.mount('D');
  testing::make_folder(c + "/" + std::string(118, 'D'));

  // kel's own refusals end with 125, an archive that is not there with 127.
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
    int status = 125;
  };
  const Case cases[] = {
      {{"unpack", "\\SRC\\NONE.ZIP", "C:\\GAMES"}, "archive C:\\SRC\\NONE.ZIP does not exist", 127},
      {{"unpack", "\\SRC\\EMPTY.ZIP", "C:\\GAMES"}, "is empty (0 bytes), not a ZIP archive"},
      {{"unpack", "\\SRC\\CUT.ZIP", "C:\\GAMES"}, "CUT.ZIP is truncated"},
      {{"unpack", "\\SRC\\TEXT.ZIP", "C:\\GAMES"}, "TEXT.ZIP is not a ZIP archive"},
      {{"unpack", "\\SRC\\MY GAME.Z", "C:\\GAMES"}, "a name with blanks cannot be given", 127},
      {{"unpack", "-o", "C:\\GAMES"}, "names no archive"},
      {{"unpack", "\\SRC\\" + std::string(100, 'A') + ".Z", "C:\\GAMES"}, "at most 103"},
      {{"unpack", "\\SRC\\GAME.Z", "C:\\NOWHERE"}, "target directory C:\\NOWHERE does not exist"},
      {{"unpack", "\\SRC\\GAME.Z", "GAMES\\NONE"}, "GAMES\\NONE (C:\\KEL\\GAMES\\NONE) does not"},
      {{"unpack", "\\SRC\\GAME.Z", "E:\\GAMES"}, "on drive E:, which is not mounted"},
      {{"unpack", "\\SRC\\GAME.Z", "D:\\"}, "but the program works in the current directory"},
      {{"unpack", "\\SRC\\README.TXT\\X.Z", "C:\\SRC\\README.TXT"}, "is a file, not a directory"},
      {{"run", "C:\\PLAY", "DOCS.ZIP"},
       "C:\\PLAY\\DOCS.ZIP can be started: its top holds no program",
       127},
      {{"run", "--program", "SETUP.EXE", "C:\\PLAY", "GAME.Z"}, "SETUP.EXE names no member", 127},
      {{"run", "--program", "..\\X.EXE", "C:\\PLAY", "GAME.Z"}, "not climb out", 127},
      {{"run", "C:\\PLAY", "NONE.Z"}, "archive C:\\PLAY\\NONE.Z does not exist", 127},
      {{"run", "C:\\PLAY", "\\SRC\\GAME.Z"}, "must be a name alone"},
      {{"run", "C:\\NOWHERE", "GAME.Z"}, "program directory C:\\NOWHERE does not exist"},
      {{"add", "NONE.TXT", "C:\\SRC", "GAME.Z", "C:\\SRC"}, "file C:\\SRC\\NONE.TXT does not"},
      {{"add", "README.TXT", "C:\\NONE", "GAME.Z", "C:\\SRC"}, "directory C:\\NONE does not"},
      {{"add", "README.TXT", "C:\\SRC", "GAME.Z", "C:\\NONE"}, "archive directory C:\\NONE"},
      {{"add", "README.TXT", "C:\\SRC", "EMPTY.ZIP", "C:\\SRC"}, "is empty (0 bytes)"},
      {{"add", "README.TXT", "D:\\", "GAME.Z", "C:\\SRC"}, "without its letter on the current"},
      {{"copy", "C:\\BACKUP", "NONE.TXT", "C:\\SRC"}, "file C:\\SRC\\NONE.TXT does not exist"},
      {{"copy", "C:\\BACKUP", "*.NONE", "C:\\SRC"}, "matches no file"},
      {{"copy", "C:\\NONE", "README.TXT", "C:\\SRC"}, "destination directory C:\\NONE does not"},
      {{"copy", "BACKUP", "README.TXT", "C:\\SRC"}, "must be given from the root"},
      {{"copy", "C:\\BACKUP", "README.TXT", "C:"}, "names no directory"},
      {{"copy", "C:\\" + std::string(118, 'D'), "README.TXT", "C:\\SRC"}, "at most 124"},
      {{"zip", "NEW.ZIP", "README.TXT", "C:\\SRC"}, "C:\\KELSTAGE holds 1 entries left"},
      {{"zip", "\\NEW.ZIP", "README.TXT", "C:\\SRC"}, "must be a name alone"},
      {{"unpack", "say \"x\"", "C:\\GAMES"}, "double quote"},
      {{"run", "C:\\PLAY", "A\nB"}, "line end"},
      {{"copy", "C:\\BACKUP", "README.TXT", "\\SRC"}, "not a directory with drive"},
      {{"zip", "X.ZIP", "README.TXT"}, "usage"},
  };
  std::map<std::string, std::string> before = machine_files(machine.folder());
  for (const Case& row : cases) {
    testing::ProcessOutput output = kel(row.arguments);
    EXPECT_EQ(output.status, row.status) << row.arguments[1];
    EXPECT_NE(output.err.find(row.message), std::string::npos) << output.err;
    EXPECT_EQ(machine_files(machine.folder()), before) << output.err;
  }
}

TEST_F(Verbs, AnOverwriteQuestionAnsweredBlindIsToldWithItsFileAfterwards) {
  ASSERT_EQ(kel({"unpack", "\\SRC\\GAME.Z", "C:\\GAMES"}).status, 0);
  testing::write_file(c + "/GAMES/README.TXT", "mine\r\n");
  testing::ProcessOutput again =
      testing::run({testing::program("kel"), "unpack", "\\SRC\\GAME.Z", "C:\\GAMES"}, "nnn");
  EXPECT_NE(again.err.find("pkunzip: asked whether to overwrite README.TXT: No\n"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(testing::read_file(c + "/GAMES/README.TXT"), "mine\r\n");
}

TEST_F(Verbs, TellsHowTheCommandsEndedAndCarriesTheProgramsStatus) {
  ASSERT_EQ(kel({"unpack", "\\SRC\\GAME.Z", "C:\\GAMES"}).status, 0);
  // A stored member whose bytes no longer match its CRC.
  testing::write_file(c + "/SRC/DATA.TXT", "the data of the archive\r\n");
  testing::ProcessOutput made =
      testing::run({"/bin/sh", "-c", "cd '" + c + "/SRC' && /usr/bin/zip -q -0 BAD.ZIP DATA.TXT"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string bytes = testing::read_file(c + "/SRC/BAD.ZIP");
  bytes[bytes.find("the data")] ^= 1;
  testing::write_file(c + "/SRC/BAD.ZIP", bytes);

  testing::ProcessOutput damaged = kel({"unpack", "\\SRC\\BAD.ZIP", "C:\\BACKUP"});
  EXPECT_EQ(damaged.status, 2) << damaged.out << damaged.err;
  EXPECT_NE(damaged.err.find("pkunzip: Not extracted, as it is damaged (CRC error): DATA.TXT"),
            std::string::npos)
      << damaged.err;
  EXPECT_NE(damaged.err.find("\"pkunzip \\SRC\\BAD.ZIP> kel2zip.dat\" failed"), std::string::npos)
      << damaged.err;
  EXPECT_FALSE(testing::file_exists(c + "/BACKUP/DATA.TXT"));
  EXPECT_EQ(kel({"list"}).out, "unpack list \\KEL\\KELZIP.DAT:\n");

  // The program out of the archive ends with 7; kel run ends with it as well.
  testing::write_file(c + "/SRC/GAME.EXE", "#!/bin/sh\necho ran > RAN.TXT\nexit 7\n");
  testing::ProcessOutput zip = testing::run(
      {"/bin/sh", "-c", "cd '" + c + "/SRC' && /usr/bin/zip -q '" + c + "/PLAY/GAME.Z' GAME.EXE"});
  ASSERT_EQ(zip.status, 0) << zip.err;
  testing::ProcessOutput ran = kel({"run", "C:\\PLAY", "GAME.Z"});
  EXPECT_EQ(ran.status, 7) << ran.out << ran.err;
  EXPECT_EQ(testing::read_file(c + "/PLAY/RAN.TXT"), "ran\n");
}

TEST_F(Verbs, UnpackListShowsTheMembersAndWritesNothing) {
  testing::ProcessOutput made = testing::run(
      {"/bin/sh", "-c", "cd '" + c + "/SRC' && /usr/bin/zip -q -9 DEFL.ZIP LEVELS.DAT README.TXT"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::map<std::string, std::string> before = machine_files(machine.folder());
  testing::ProcessOutput listed = kel({"unpack", "--list", "\\SRC\\DEFL"});
  EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
  EXPECT_EQ(machine_files(machine.folder()), before);
  // Each member with the CRC and the sizes that the Debian extractor reads from the archive.
  testing::ProcessOutput peer = testing::run({"/usr/bin/unzip", "-v", c + "/SRC/DEFL.ZIP"});
  for (const char* name : {"LEVELS.DAT", "README.TXT"}) {
    std::string line = peer.out.substr(peer.out.rfind('\n', peer.out.find(name)) + 1);
    line = line.substr(0, line.find('\n'));
    std::istringstream fields(line);
    std::string size, method, packed, ratio, date, time, crc;
    fields >> size >> method >> packed >> ratio >> date >> time >> crc;
    std::string ours = listed.out.substr(listed.out.rfind('\n', listed.out.find(name)) + 1);
    ours = ours.substr(0, ours.find('\n'));
    EXPECT_NE(ours.find(crc), std::string::npos) << ours << " / " << line;
    EXPECT_EQ(ours.substr(0, 20), std::string(10 - size.size(), ' ') + size +
                                      std::string(10 - packed.size(), ' ') + packed)
        << ours;
    EXPECT_NE(ours.find(method == "Stored" ? "Stored" : "Deflated"), std::string::npos) << ours;
  }
}

TEST_F(Verbs, MachineVerbsListMakeAndRefuseToReplace) {
  std::string d = machine.folder() + "/d";
  testing::make_folder(d);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* out_or_err;
  };
  const Case cases[] = {
      {{"mount", "D", d}, 0, "D: is"},
      {{"mount", "D:", c}, 125, "mounted already"},
      {{"mkdir", "D:\\NEW"}, 0, ""},
      {{"mkdir", "D:\\NEW"}, 125, "exists already: D:\\NEW"},
      {{"mkdir", "E:\\NEW"}, 125, "drive does not exist: E:\\NEW"},
      {{"mkdir", "C:\\NONE\\NEW"}, 125, "directory does not exist"},
      {{"unmount", "C"}, 125, "C: is the current drive"},
      {{"unmount", "E"}, 125, "drive E: is not mounted"},
      {{"init", machine.folder() + "/c"}, 125, "is not empty"},
      {{"help", "drives"}, 0, "usage: kel drives"},
      {{"--version"}, 0, "kel "},
      {{}, 125, "usage: kel VERB"},
  };
  for (const Case& row : cases) {
    testing::ProcessOutput output = kel(row.arguments);
    EXPECT_EQ(output.status, row.status) << output.out << output.err;
    EXPECT_NE((output.out + output.err).find(row.out_or_err), std::string::npos)
        << output.out << output.err;
  }
  EXPECT_TRUE(testing::file_exists(d + "/NEW"));
  EXPECT_EQ(kel({"drives"}).out, "C: " + c + ", at \\ (the current drive)\nD: " + d + ", at \\\n");
  EXPECT_EQ(kel({"mount", "D", c + "/SRC", "--force"}).status, 0);
  EXPECT_EQ(kel({"unmount", "D"}).status, 0);
  EXPECT_EQ(kel({"drives"}).out, "C: " + c + ", at \\ (the current drive)\n");
  EXPECT_EQ(kel({"init", "--force", c + "/GAMES"}).status, 0);  // an empty folder needs none
  testing::write_file(c + "/BACKUP/OLD.TXT", "kept\r\n");
  EXPECT_EQ(kel({"init", "--force", c + "/BACKUP"}).status, 0);
  EXPECT_EQ(testing::read_file(c + "/BACKUP/OLD.TXT"), "kept\r\n");
}

TEST_F(Verbs, ARelativeMachineFolderServesEveryProgramKelStarts) {
  std::string parent = machine.folder().substr(0, machine.folder().rfind('/'));
  std::string name = machine.folder().substr(parent.size() + 1);
  testing::ProcessOutput output =
      testing::run({"/bin/sh", "-c",
                    "cd '" + parent + "' && KEL_MACHINE='" + name + "' '" +
                        testing::program("kel") + "' unpack '\\SRC\\GAME.Z' 'C:\\GAMES'"});
  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_TRUE(testing::file_exists(c + "/GAMES/GAME.EXE"));
}

// kel doctor names, and --clean removes, only the scratch folders of this machine that runs left
// when they were killed: never another machine's, one a living run holds, or a link; the same
// however the machine folder is named.
TEST_F(Verbs, DoctorCleansOnlyThisMachinesAbandonedScratchFolders) {
  std::string tmp = machine.folder() + "-tmp";
  testing::make_folder(tmp);
  std::string ours = emulator::machine_scratch_prefix(machine.folder());
  std::string abandoned = tmp + "/" + ours + "Left01";
  std::string held = tmp + "/" + ours + "Held01";
  std::string linked = tmp + "/" + ours + "Link01";
  std::string another = tmp + "/" + emulator::machine_scratch_prefix(tmp) + "Left02";
  std::string unmarked = tmp + "/kel-dos-Left03";
  std::string target = tmp + "/target";
  for (const std::string& folder : {abandoned, held, another, unmarked, target}) {
    testing::make_folder(folder);
    testing::write_file(folder + "/KELRUN.COM", "launcher");
  }
  ASSERT_EQ(::symlink(target.c_str(), linked.c_str()), 0);
  // Old enough not to be one a run is just making.
  for (const std::string& folder : {abandoned, held, linked, another, unmarked, target}) {
    struct timespec old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << folder;
  }
  int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  // The machine named through a link to its folder is the same machine.
  std::string named_otherwise = machine.folder() + "-link";
  ASSERT_EQ(::symlink(machine.folder().c_str(), named_otherwise.c_str()), 0);
  for (const std::string& named : {machine.folder(), named_otherwise}) {
    testing::ProcessOutput look = testing::run({testing::program("kel"), "doctor"}, "",
                                               {{"TMPDIR", tmp}, {"KEL_MACHINE", named}});
    EXPECT_NE(look.out.find("scratch:       " + abandoned + ", "), std::string::npos) << look.out;
    EXPECT_EQ(look.out.find(held), std::string::npos) << look.out;
    EXPECT_EQ(look.out.find(linked), std::string::npos) << look.out;
    EXPECT_EQ(look.out.find(another), std::string::npos) << look.out;
    EXPECT_EQ(look.out.find(unmarked), std::string::npos) << look.out;
  }
  testing::ProcessOutput cleaned =
      testing::run({testing::program("kel"), "doctor", "--clean"}, "",
                   {{"TMPDIR", tmp}, {"KEL_MACHINE", named_otherwise}});
  EXPECT_NE(cleaned.out.find(abandoned + ", the DOS emulator's, left by a run that was killed "
                                         "(removed)"),
            std::string::npos)
      << cleaned.out;
  EXPECT_FALSE(testing::file_exists(abandoned));
  for (const std::string& kept : {held, another, unmarked}) {
    EXPECT_TRUE(testing::file_exists(kept + "/KELRUN.COM")) << kept;
  }
  EXPECT_TRUE(testing::file_exists(target + "/KELRUN.COM"));
  EXPECT_TRUE(testing::file_exists(linked));

  // Once its run has gone, the held one is left over too.
  ::close(lock);
  testing::run({testing::program("kel"), "doctor", "--clean"}, "",
               {{"TMPDIR", tmp}, {"KEL_MACHINE", machine.folder()}});
  EXPECT_FALSE(testing::file_exists(held));
  std::filesystem::remove_all(tmp);
  std::filesystem::remove(named_otherwise);
}

TEST(Demo, WalksTheWholeRoadUnattended) {
  if (!suite_is_built()) GTEST_SKIP() << "the suite's programs are not all built";
  // The demo's game is a DOS program; without a window its output reaches the demo's.
  testing::ProcessOutput output =
      testing::run({testing::program("kel"), "demo"}, "", {{"KEL_HEADLESS", "1"}});
  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_NE(output.out.find("Every step worked."), std::string::npos) << output.out;
  EXPECT_NE(output.out.find("GAME.EXE: hello from a DOS program out of the archive"),
            std::string::npos)
      << output.out;
  EXPECT_NE(output.out.find("PLAYED.TXT"), std::string::npos) << output.out;
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Every verb that needs a machine ends with 125 without one, as every program of the machine does.
TEST(NoMachine, EveryVerbThatNeedsOneEndsWith125) {
  if (!testing::file_exists(testing::program("kel"))) GTEST_SKIP();
  for (const std::vector<std::string>& verb :
       std::vector<std::vector<std::string>>{{"list"},
                                             {"drives"},
                                             {"pwd"},
                                             {"cd", "C:\\"},
                                             {"mkdir", "C:\\X"},
                                             {"where", "C:\\"},
                                             {"mount", "D", "/tmp"},
                                             {"unmount", "D"},
                                             {"unpack", "A.ZIP", "C:\\"},
                                             {"copy", "C:\\", "A", "C:\\"},
                                             {"zip", "A.ZIP", "A", "C:\\"},
                                             {"add", "A", "C:\\", "B.ZIP", "C:\\"},
                                             {"run", "C:\\", "A.Z"},
                                             {"shell"},
                                             {"changes"},
                                             {"keep", "C:\\", "A.Z"},
                                             {"tidy", "C:\\", "A.Z"},
                                             {"check", "C:\\"}}) {
    std::vector<std::string> argv = {testing::program("kel")};
    argv.insert(argv.end(), verb.begin(), verb.end());
    testing::ProcessOutput output = testing::run(argv, "", {{"KEL_MACHINE", "/nonexistent"}});
    EXPECT_EQ(output.status, kNoMachineExit) << verb[0] << ": " << output.err;
  }
}

TEST(Help, EveryProgramTellsItsUseAndVersionWithoutAMachine) {
  for (const char* name : {"kel", "kelzip", "kelcom", "runkel", "kelcmd", "pkzip", "pkunzip"}) {
    if (!testing::file_exists(testing::program(name))) continue;
    testing::ProcessOutput output =
        testing::run({testing::program(name), "--help"}, "", {{"KEL_MACHINE", "/nonexistent"}});
    EXPECT_EQ(output.status, 0) << name;
    EXPECT_NE(output.out.find("usage"), std::string::npos) << name << ": " << output.out;
    output =
        testing::run({testing::program(name), "--version"}, "", {{"KEL_MACHINE", "/nonexistent"}});
    EXPECT_EQ(output.status, 0) << name;
    EXPECT_EQ(output.out, std::string(name) + " " + kVersion + "\n");
  }
  // The archivers' help names every switch and where a password comes from.
  for (const auto& [name, words] : std::map<std::string, std::vector<std::string>>{
           {"pkunzip",
            {"-d ", "-o ", "-t ", "-v ", "-pPASSWORD ", "-p alone asks", "-rN ", "-r0",
             "PKUNZIP_PASSWORD", "PKUNZIP_SWITCHES"}},
           {"pkzip",
            {"-a ", "-n ", "-r ", "-s ", "-s128", "-pPASSWORD ", "PKZIP_PASSWORD",
             "asked for twice"}}}) {
    if (!testing::file_exists(testing::program(name))) continue;
    std::string help = testing::run({testing::program(name), "--help"}).out;
    for (const std::string& word : words) {
      EXPECT_NE(help.find(word), std::string::npos) << name << " " << word << "\n" << help;
    }
  }
}

}  // namespace
}  // namespace kel
