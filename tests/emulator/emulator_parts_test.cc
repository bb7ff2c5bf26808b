// The bridge's parts that need no emulator: the short names it hands in, the settings layers,
// and the launcher's report.
#include <gtest/gtest.h>

#include "emulator/emulator_names.h"
#include "emulator/emulator_settings.h"
#include "emulator/launcher_files.h"

namespace kel::emulator {
namespace {

TEST(EmulatorNames, LongNamesGetTheHashedNameTheEmulatorFindsThemBy) {
  struct Case {
    std::string host;
    std::string shown;
  };
  // Each long name's hashed form was reached inside the emulator by "cd" or "type".
  for (const Case& c :
       {Case{"LONGDIRECTORY", "LONG~2X1"}, Case{"Long Directory Name", "LONG~F30"},
        Case{"a long file name.txt", "A_LO~PHD.TXT"}, Case{"longdirectory", "LONG~2X1"}}) {
    EXPECT_FALSE(fits_dos_name(c.host)) << c.host;
    EXPECT_EQ(hashed_short_name(c.host), c.shown) << c.host;
    EXPECT_EQ(emulator_name(c.host), c.shown) << c.host;
  }
  for (std::string fits : {"GAME.EXE", "readme.txt", "A", "KEL", "12345678.123"}) {
    EXPECT_TRUE(fits_dos_name(fits)) << fits;
  }
  EXPECT_EQ(emulator_name("readme.txt"), "README.TXT");
  for (std::string long_name : {"123456789", "A.LONG", "two words", "a.b.c", ".hidden"}) {
    EXPECT_FALSE(fits_dos_name(long_name)) << long_name;
  }
}

TEST(EmulatorSettings, LaterLayersWinAndAutoexecLinesFollowInOrder) {
  Settings settings = Settings::parse(
      "# comment\n[CPU]\ncycles = auto\ncore=normal\n[autoexec]\nmount x "
      "/tmp\n\n[kel]\ntimeout=0\n");
  settings.overlay(Settings::parse("[cpu]\r\nCycles=max\r\n[autoexec]\r\nloadfix\r\n"));
  EXPECT_EQ(settings.get("cpu", "cycles"), "max");
  EXPECT_EQ(settings.get("CPU", "core"), "normal");
  EXPECT_EQ(settings.get("kel", "timeout"), "0");
  EXPECT_EQ(settings.autoexec(), (std::vector<std::string>{"mount x /tmp", "loadfix"}));
  settings.remove_section("kel");
  EXPECT_EQ(settings.format(), "[cpu]\ncycles=max\ncore=normal\n");
  // The machine's default file reads back as the emulator's settings; the time limit is the
  // default one, and host programs on the drives are not started.
  Settings defaults = Settings::parse(default_machine_settings_text());
  EXPECT_EQ(defaults.get("kel", "timeout"), std::nullopt);
  EXPECT_EQ(defaults.get("kel", "host-programs"), "no");
  EXPECT_TRUE(defaults.get("cpu", "cycles").has_value());
}

TEST(LauncherFiles, RequestAndReportKeepEveryField) {
  LauncherRequest request{"C:\\PLAY\\GAME.EXE", " /x \"a b\"", 'C', {"C:\\PLAY", "D:\\"}};
  EXPECT_EQ(format_launcher_request(request),
            "C:\\PLAY\\GAME.EXE\r\n /x \"a b\"\r\nC\r\nC:\\PLAY\r\nD:\\\r\n");

  LauncherReport exited = parse_launcher_report("EXIT 7 1\r\nDRIVE D\r\nC:\\PLAY\r\nD:\\SUB\r\n");
  EXPECT_EQ(exited.kind, LauncherReport::Kind::exited);
  EXPECT_EQ(exited.number, 7);
  EXPECT_EQ(exited.termination, 1);
  EXPECT_EQ(exited.current_drive, 'D');
  EXPECT_EQ(exited.directories, (std::map<char, std::string>{{'C', "\\PLAY"}, {'D', "\\SUB"}}));

  LauncherReport setup = parse_launcher_report("SETUP 3 C:\\GONE\r\nDRIVE C\r\n");
  EXPECT_EQ(setup.kind, LauncherReport::Kind::setup_refused);
  EXPECT_EQ(setup.number, 3);
  EXPECT_EQ(setup.detail, "C:\\GONE");
  EXPECT_EQ(parse_launcher_report("BAD 11\r\n").kind, LauncherReport::Kind::bad_program);
  EXPECT_EQ(parse_launcher_report("LOAD 2\r\n").kind, LauncherReport::Kind::load_refused);
  for (std::string broken : {"", "EXIT\r\n", "EXITS 3\r\n", "garbage"}) {
    EXPECT_EQ(parse_launcher_report(broken).kind, LauncherReport::Kind::unreadable) << broken;
  }
}

}  // namespace
}  // namespace kel::emulator
