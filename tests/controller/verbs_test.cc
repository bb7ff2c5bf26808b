#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

bool suite_is_built() {
  for (const char* name : {"kelzip", "kelcom", "runkel", "command", "pkzip", "pkunzip"}) {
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

TEST_F(Verbs, GivesTheProgramsExitStatusAndRefusesValuesBeforeWritingAnything) {
  testing::ProcessOutput missing = kel({"unpack", "\\SRC\\GAME.Z", "C:\\NOWHERE"});
  EXPECT_EQ(missing.status, 76);
  EXPECT_NE(missing.out.find("Path not found"), std::string::npos) << missing.out;
  ::unlink(home("KELZINFO.DAT").c_str());

  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"unpack", "say \"x\"", "C:\\GAMES"}, "double quote"},
      {{"run", "C:\\PLAY", "A\nB"}, "line end"},
      {{"copy", "C:\\BACKUP", "README.TXT", "\\SRC"}, "not a directory with drive"},
      {{"add", "NOTES.TXT", "C:\\SRC", "GAME.Z", "SRC"}, "not a directory with drive"},
      {{"zip", "X.ZIP", "README.TXT"}, "usage"},
  };
  for (const Case& c : cases) {
    testing::ProcessOutput output = kel(c.arguments);
    EXPECT_EQ(output.status, 1) << c.arguments[0];
    EXPECT_NE(output.err.find(c.message), std::string::npos) << output.err;
  }
  for (const char* file : {"KELZINFO.DAT", "KELCOM.DAT", "KELLIST.DAT", "RUNKEL.DAT"}) {
    EXPECT_FALSE(testing::file_exists(home(file))) << file;
  }
}

TEST(Demo, WalksTheWholeRoadUnattended) {
  if (!suite_is_built()) GTEST_SKIP() << "the suite's programs are not all built";
  testing::ProcessOutput output = testing::run({testing::program("kel"), "demo"});
  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_NE(output.out.find("Every step worked."), std::string::npos) << output.out;
  EXPECT_NE(output.out.find("GAME.EXE: hello from the archive"), std::string::npos) << output.out;
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(Help, EveryProgramTellsItsUseWithoutAMachine) {
  for (const char* name : {"kel", "kelzip", "kelcom", "runkel", "command", "pkzip", "pkunzip"}) {
    if (!testing::file_exists(testing::program(name))) continue;
    testing::ProcessOutput output =
        testing::run({testing::program(name), "--help"}, "", {{"KEL_MACHINE", "/nonexistent"}});
    EXPECT_EQ(output.status, 0) << name;
    EXPECT_NE(output.out.find("usage"), std::string::npos) << name << ": " << output.out;
  }
}

}  // namespace
}  // namespace kel
