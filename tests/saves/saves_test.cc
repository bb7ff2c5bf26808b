// What a run changes is kept beside the untouched original and comes back at the next run:
// the road with a real DOS program, the refusals, and a keep that is killed half way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/emulator/dos_machine.h"

namespace kel::testing {
namespace {

ProcessOutput kel(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program("kel")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv);
}

class Saves : public ::testing::Test {
 protected:
  // C:\PLAY\GAME.Z holds the game, its settings, a temporary file and a read-me.
  void make_archive(const std::string& game) {
    machine.make_directory("\\SRC");
    machine.make_directory("\\PLAY");
    machine.write("\\SRC\\GAME.EXE", game);
    ::chmod(machine.host("\\SRC\\GAME.EXE").c_str(), 0755);
    machine.write("\\SRC\\CONFIG.TXT", "music=on\r\n");
    machine.write("\\SRC\\TEMP.TMP", "tmp\r\n");
    machine.write("\\SRC\\README.TXT", "read me\r\n");
    ProcessOutput zip =
        run({"/bin/sh", "-c",
             "cd '" + machine.host("\\SRC") +
                 "' && /usr/bin/zip -q ../PLAY/GAME.Z GAME.EXE CONFIG.TXT TEMP.TMP README.TXT"});
    ASSERT_EQ(zip.status, 0) << zip.err;
    original = machine.read("\\PLAY\\GAME.Z");
  }

  // A host stand-in for the game, where the emulator is not what a test is about.
  static std::string script_game() {
    return "#!/bin/sh\n"
           "if [ -f SAVE1.DAT ]; then echo found; else echo none; fi\n"
           "echo 'level 2' > SAVE1.DAT\necho 'sound=off' >> CONFIG.TXT\nrm -f TEMP.TMP\n";
  }

  DosMachine machine;
  std::string original;
};

TEST_F(Saves, ARealGameFindsItsSavesAfterTheDirectoryIsWiped) {
  make_archive(read_file(dos_program_folder() + "/SAVER.EXE"));
  ProcessOutput first = kel({"run", "C:\\PLAY", "GAME.Z"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("no save"), std::string::npos) << first.out;

  ProcessOutput listed = kel({"changes", "C:\\PLAY"});
  EXPECT_NE(listed.out.find("changed  CONFIG.TXT"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("new      SAVE1.DAT"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("deleted  TEMP.TMP"), std::string::npos) << listed.out;
  // The unpacked files and the erased game are not the run's changes.
  EXPECT_EQ(listed.out.find("README.TXT"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("GAME.EXE"), std::string::npos) << listed.out;

  ASSERT_EQ(kel({"keep", "C:\\PLAY", "GAME.Z"}).status, 0);
  EXPECT_EQ(machine.read("\\PLAY\\GAME.Z"), original);
  for (const char* name : {"SAVE1.DAT", "CONFIG.TXT", "README.TXT"}) {
    ::unlink(machine.host(std::string("\\PLAY\\") + name).c_str());
  }

  ProcessOutput second = kel({"run", "C:\\PLAY", "GAME.Z"});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("save found: level 2"), std::string::npos) << second.out;
  EXPECT_EQ(machine.read("\\PLAY\\CONFIG.TXT"), "music=on\r\nsound=off\r\nsound=off\r\n");
  EXPECT_FALSE(machine.exists("\\PLAY\\TEMP.TMP"));
  EXPECT_FALSE(machine.exists("\\PLAY\\GAME.EXE"));
  EXPECT_FALSE(machine.exists("\\PLAY\\GAME.$"));
  EXPECT_EQ(machine.read("\\PLAY\\GAME.Z"), original);
}

// A program that ships in folders finds them after kel run, and its saves in a folder of its own
// are kept and laid over in that folder.
TEST_F(Saves, AProgramInFoldersFindsThemAndItsSavesComeBackThere) {
  machine.make_directory("\\SRC");
  machine.make_directory("\\SRC\\LEVELS");
  machine.make_directory("\\SRC\\GFX");
  machine.make_directory("\\SRC\\SAVES");
  machine.make_directory("\\PLAY");
  machine.write("\\SRC\\GAME.EXE", read_file(dos_program_folder() + "/LEVELS.EXE"));
  machine.write("\\SRC\\LEVELS\\L1.DAT", "level one\r\n");
  machine.write("\\SRC\\GFX\\TILES.DAT", "tiles");
  machine.write("\\SRC\\SAVES\\README.TXT", "saves go here\r\n");
  ProcessOutput packed = run({program("pkzip"), "-r", "C:\\PLAY\\GAME.Z", "C:\\SRC\\*.*"});
  ASSERT_EQ(packed.status, 0) << packed.out;

  ProcessOutput first = kel({"run", "C:\\PLAY", "GAME.Z"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("level one"), std::string::npos) << first.out;
  EXPECT_EQ(machine.read("\\PLAY\\GFX\\TILES.DAT"), "tiles");
  EXPECT_FALSE(machine.exists("\\PLAY\\L1.DAT"));
  EXPECT_FALSE(machine.exists("\\PLAY\\GAME.EXE"));
  ProcessOutput listed = kel({"changes", "C:\\PLAY"});
  EXPECT_NE(listed.out.find("new      SAVES\\PROGRESS.DAT"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("L1.DAT"), std::string::npos) << listed.out;

  ASSERT_EQ(kel({"keep", "C:\\PLAY", "GAME.Z"}).status, 0);
  ::unlink(machine.host("\\PLAY\\SAVES\\PROGRESS.DAT").c_str());
  ::unlink(machine.host("\\PLAY\\LEVELS\\L1.DAT").c_str());
  ProcessOutput second = kel({"run", "C:\\PLAY", "GAME.Z"});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("level one"), std::string::npos) << second.out;
  EXPECT_EQ(machine.read("\\PLAY\\SAVES\\PROGRESS.DAT"), "level 2\r\n");
  EXPECT_FALSE(machine.exists("\\PLAY\\L1.DAT"));
}

TEST_F(Saves, TidyRemovesOnlyWhatIsSafeToRemove) {
  make_archive(script_game());
  ASSERT_EQ(kel({"run", "C:\\PLAY", "GAME.Z"}).status, 0);
  machine.write("\\PLAY\\NOTES.TXT", "mine\r\n");
  // Changes not kept: nothing goes.
  ProcessOutput refused = kel({"tidy", "C:\\PLAY", "GAME.Z"});
  EXPECT_EQ(refused.status, 125);
  EXPECT_NE(refused.err.find("not kept"), std::string::npos) << refused.err;
  EXPECT_TRUE(machine.exists("\\PLAY\\README.TXT"));

  ASSERT_EQ(kel({"keep", "C:\\PLAY", "GAME.Z"}).status, 0);
  ASSERT_EQ(kel({"tidy", "C:\\PLAY", "GAME.Z"}).status, 0);
  EXPECT_FALSE(machine.exists("\\PLAY\\README.TXT"));  // from the archive, unchanged
  for (const char* kept : {"CONFIG.TXT", "SAVE1.DAT", "NOTES.TXT", "GAME.Z", "GAME.SAV"}) {
    EXPECT_TRUE(machine.exists(std::string("\\PLAY\\") + kept)) << kept;
  }
  ASSERT_EQ(kel({"tidy", "C:\\PLAY", "--all", "GAME.Z"}).status, 0);
  for (const char* gone : {"CONFIG.TXT", "SAVE1.DAT", "NOTES.TXT"}) {
    EXPECT_FALSE(machine.exists(std::string("\\PLAY\\") + gone)) << gone;
  }
  EXPECT_TRUE(machine.exists("\\PLAY\\GAME.SAV"));
  EXPECT_EQ(machine.read("\\PLAY\\GAME.Z"), original);
}

TEST_F(Saves, BadRequestsAreRefusedAndChangeNothing) {
  make_archive(script_game());
  ASSERT_EQ(kel({"run", "C:\\PLAY", "GAME.Z"}).status, 0);
  ASSERT_EQ(kel({"keep", "C:\\PLAY", "GAME.Z"}).status, 0);
  std::string kept = machine.read("\\PLAY\\GAME.SAV");
  std::string config = machine.read("\\PLAY\\CONFIG.TXT");

  // kel's own refusals end with 125, an archive that is not there with 127.
  struct Case {
    std::vector<std::string> request;
    std::string message;
    int status;
  };
  for (const Case& c : {
           Case{{"keep", "C:\\GONE", "GAME.Z"}, "C:\\GONE", 125},
           Case{{"keep", "C:\\PLAY", "NONE.Z"}, "NONE.Z", 127},
           Case{{"keep", "C:\\SRC", "GAME.EXE"}, "GAME.EXE", 125},
           Case{{"tidy", "C:\\SRC", "GAME.Z"}, "GAME.Z", 127},
           Case{{"changes", "C:\\SRC"}, "no run is recorded in C:\\SRC", 125},
       }) {
    ProcessOutput result = kel(c.request);
    EXPECT_EQ(result.status, c.status) << c.request[0] << " " << c.request[1];
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }

  // A damaged changes archive, or one that names a file outside the directory, is laid over
  // nowhere: the run is refused before anything is unpacked.
  for (const std::string& damaged :
       {std::string("PK\x03\x04 not really an archive"), std::string()}) {
    std::string bytes = damaged;
    if (bytes.empty()) {
      // A changes archive whose list names a file above the directory.
      machine.write("\\SRC\\KELSAVE.LST", "new ..\\EVIL.TXT\r\n");
      ProcessOutput zip = run({"/bin/sh", "-c",
                               "cd '" + machine.host("\\SRC") +
                                   "' && /usr/bin/zip -q EVIL.SAV KELSAVE.LST README.TXT"});
      ASSERT_EQ(zip.status, 0);
      bytes = machine.read("\\SRC\\EVIL.SAV");
    }
    machine.write("\\PLAY\\GAME.SAV", bytes);
    ProcessOutput result = kel({"run", "C:\\PLAY", "GAME.Z"});
    EXPECT_EQ(result.status, 125);
    EXPECT_NE(result.err.find("GAME.SAV"), std::string::npos) << result.err;
    EXPECT_EQ(machine.read("\\PLAY\\CONFIG.TXT"), config);
    EXPECT_FALSE(machine.exists("\\EVIL.TXT"));
    EXPECT_EQ(machine.read("\\PLAY\\GAME.Z"), original);
  }
  machine.write("\\PLAY\\GAME.SAV", kept);

  // A file DOS cannot name is left out and named; the others are kept.
  write_file(machine.host("\\PLAY") + "/odd:name.txt", "x");
  ProcessOutput partly = kel({"keep", "C:\\PLAY", "GAME.Z"});
  EXPECT_EQ(partly.status, 125);
  EXPECT_NE(partly.err.find("odd:name.txt"), std::string::npos) << partly.err;
  ProcessOutput listing = run({"/usr/bin/unzip", "-Z1", machine.host("\\PLAY\\GAME.SAV")});
  EXPECT_NE(listing.out.find("SAVE1.DAT"), std::string::npos) << listing.out;
}

TEST_F(Saves, AKeepThatIsKilledLeavesTheOldChangesArchive) {
  make_archive(script_game());
  ASSERT_EQ(kel({"run", "C:\\PLAY", "GAME.Z"}).status, 0);
  ASSERT_EQ(kel({"keep", "C:\\PLAY", "GAME.Z"}).status, 0);
  std::string kept = machine.read("\\PLAY\\GAME.SAV");
  // A large new file makes the keep last long enough to be killed in the middle.
  std::string big(64 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i * 2654435761u);
  write_file(machine.host("\\PLAY\\BIG.DAT"), big);
  for (int delay_ms : {20, 80, 200}) {
    pid_t child = ::fork();
    if (child == 0) {
      ::execl(program("kel").c_str(), "kel", "keep", "C:\\PLAY", "GAME.Z", nullptr);
      ::_exit(127);
    }
    ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string now = machine.read("\\PLAY\\GAME.SAV");
    // Either the old changes archive, or (when the keep was done) a whole new one.
    if (now != kept) {
      ProcessOutput test = run({"/usr/bin/unzip", "-tq", machine.host("\\PLAY\\GAME.SAV")});
      EXPECT_EQ(test.status, 0) << test.out;
    }
  }
}

}  // namespace
}  // namespace kel::testing
