// The suite's whole road with a real DOS program: an archive made by pkzip holds GAME.EXE and
// its data; "kel run" unpacks it, runs the game in the emulator, and erases GAME.EXE again.
#include <gtest/gtest.h>

#include "tests/emulator/dos_machine.h"

namespace kel::testing {
namespace {

TEST(DosRoad, KelRunUnpacksRunsAndTidiesARealDosGame) {
  DosMachine machine;
  machine.make_directory("\\SRC");
  machine.make_directory("\\PLAY");
  machine.put("GAME.EXE", "\\SRC\\GAME.EXE");
  machine.write("\\SRC\\LEVELS.DAT", "1,2,3\r\n");
  machine.change_directory("\\SRC");
  ProcessOutput zip = machine.command("pkzip GAME.Z GAME.EXE LEVELS.DAT");
  ASSERT_EQ(zip.status, 0) << zip.out << zip.err;
  run({"/bin/cp", machine.host("\\SRC\\GAME.Z"), machine.host("\\PLAY\\GAME.Z")});
  machine.change_directory("\\KEL");

  ProcessOutput ran = run({program("kel"), "run", "C:\\PLAY", "GAME.Z"});
  EXPECT_NE(ran.out.find("game over, saving\r\n"), std::string::npos) << ran.out << ran.err;
  EXPECT_EQ(ran.status, 5) << ran.out << ran.err;
  EXPECT_EQ(machine.read("\\PLAY\\SAVED.GAM"), "level 3\r\n");
  EXPECT_FALSE(machine.exists("\\PLAY\\GAME.EXE"));
  EXPECT_EQ(machine.read("\\PLAY\\LEVELS.DAT"), "1,2,3\r\n");
  EXPECT_TRUE(machine.exists("\\PLAY\\GAME.Z"));
  EXPECT_EQ(machine.current_directory(), "C:\\PLAY");
}

}  // namespace
}  // namespace kel::testing
