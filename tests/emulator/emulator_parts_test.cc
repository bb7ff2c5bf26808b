// The bridge's parts that need no emulator: the short names it hands in, the settings layers,
// and the launcher's report, and what of it reaches the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "emulator/emulator_names.h"
#include "emulator/emulator_settings.h"
#include "emulator/launcher_files.h"
#include "emulator/report_checks.h"
#include "emulator/terminal_keys.h"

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
  for (std::string broken : {"", "EXIT\r\n", "EXITS 3\r\n", "garbage", "EXIT -3 0\r\n",
                             "EXIT 65536 0\r\n", "TOKEN 12\r\n"}) {
    EXPECT_EQ(parse_launcher_report(broken).kind, LauncherReport::Kind::unreadable) << broken;
  }

  // The mark opens the request and the report when there is one.
  request.token = "0123456789ABCDEF";
  EXPECT_EQ(
      format_launcher_request(request),
      "TOKEN 0123456789ABCDEF\r\nC:\\PLAY\\GAME.EXE\r\n /x \"a b\"\r\nC\r\nC:\\PLAY\r\nD:\\\r\n");
  LauncherReport marked =
      parse_launcher_report("TOKEN 0123456789ABCDEF\r\nEXIT 7 0\r\nDRIVE D\r\n");
  EXPECT_EQ(marked.token, "0123456789ABCDEF");
  EXPECT_EQ(marked.kind, LauncherReport::Kind::exited);
  EXPECT_EQ(marked.current_drive, 'D');
  EXPECT_EQ(exited.token, "");
  // A mark anywhere but first is not the launcher's.
  EXPECT_EQ(parse_launcher_report("EXIT 1 0\r\nTOKEN 0123456789ABCDEF\r\n").token, "");
}

TEST(LauncherFiles, EachRequestGetsAMarkOfItsOwn) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string token = fresh_token();
    EXPECT_EQ(token.size(), 16u) << token;
    EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// A report counts only with the request's mark, and then brings back only what the request set
// up: a drive it handed the launcher, folders within that drive's own host folder, and a
// refusal that names one of the request's own lines.
TEST(ReportChecks, OnlyWhatTheRequestSetUpReachesTheHost) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kel-report-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  std::filesystem::path root(pattern);
  std::filesystem::create_directories(root / "c" / "PLAY");
  std::filesystem::create_directories(root / "c" / "Long Folder");
  std::filesystem::create_directories(root / "z");
  std::filesystem::create_directories(root / "outside");
  {
    std::FILE* file = std::fopen((root / "c" / "FILE.TXT").c_str(), "w");
    std::fclose(file);
  }
  std::filesystem::create_directory_symlink(root / "outside", root / "c" / "OUT");
  std::filesystem::create_directory_symlink(root / "c" / "PLAY", root / "c" / "IN");
  // The machine's own Z: is never handed to the emulator, whose Z: is its own.
  std::vector<MachineDrive> drives = {{'C', (root / "c").string(), "\\"},
                                      {'Z', (root / "z").string(), "\\"}};
  LauncherRequest request{"C:\\PLAY\\GAME.EXE", "", 'C', {"C:\\"}, "00FF00FF00FF00FF"};

  LauncherReport report;
  EXPECT_FALSE(report_answers(report, request));
  report.token = "00FF00FF00FF00FE";
  EXPECT_FALSE(report_answers(report, request));
  report.token = request.token;
  EXPECT_TRUE(report_answers(report, request));
  EXPECT_FALSE(report_answers(LauncherReport{}, LauncherRequest{}));

  struct Case {
    char letter;
    std::string reported;
    std::optional<std::string> taken;
  };
  for (const Case& c :
       {Case{'C', "\\PLAY", "\\PLAY"}, Case{'C', "\\play", "\\PLAY"}, Case{'C', "\\", "\\"},
        Case{'C', "\\LONGFO~1", "\\Long Folder"}, Case{'C', "\\IN", "\\IN"},
        Case{'C', "\\OUT", std::nullopt}, Case{'C', "\\FILE.TXT", std::nullopt},
        Case{'C', "\\NOPE", std::nullopt}, Case{'C', "\\PLAY\\..\\..", std::nullopt},
        Case{'Z', "\\", std::nullopt}, Case{'Q', "\\", std::nullopt}}) {
    LauncherReport places;
    places.directories[c.letter] = c.reported;
    DosProgramOutcome outcome;
    take_reported_places(places, request, drives, outcome);
    std::optional<std::string> taken;
    if (outcome.current_directories.count(c.letter)) taken = outcome.current_directories[c.letter];
    EXPECT_EQ(taken, c.taken) << c.letter << ":" << c.reported;
  }
  for (char drive : {'C', 'Z', 'Q', '?'}) {
    LauncherReport places;
    places.current_drive = drive;
    DosProgramOutcome outcome;
    take_reported_places(places, request, drives, outcome);
    EXPECT_EQ(outcome.current_drive, drive == 'C' ? std::optional<char>('C') : std::nullopt)
        << drive;
  }

  for (std::string line : {"C:\\", "C", "KELRUN.IN"}) {
    LauncherReport refusal;
    refusal.detail = line;
    EXPECT_EQ(refused_request_line(refusal, request), line);
  }
  for (std::string line : {"C:\\PLAY", "\x1b]0;owned\x07", ""}) {
    LauncherReport refusal;
    refusal.detail = line;
    EXPECT_EQ(refused_request_line(refusal, request), std::nullopt) << line;
  }
  std::filesystem::remove_all(root);
}

// The terminal's bytes as the PC keyboard's keys: a character and a scan code each, the cursor,
// editing and function keys with the character 0.
TEST(KeyboardPairs, ReadTheTerminalAsThePcKeyboard) {
  struct Case {
    std::string typed;
    std::string pairs;
  };
  for (const Case& c :
       {Case{"a", "a\x1e"},
        Case{"Q1 ", std::string("Q\x10"
                                "1\x02 \x39",
                                6)},
        Case{"\r", "\r\x1c"}, Case{"\n", "\r\x1c"}, Case{"\x7f", "\x08\x0e"},
        Case{"\x1b", "\x1b\x01"}, Case{"\x1b[A", std::string("\0\x48", 2)},
        Case{"\x1b[6~x", std::string("\0\x51x\x2d", 4)}, Case{"\x1bOP", std::string("\0\x3b", 2)},
        Case{"\x01", "\x01\x1e"}, Case{"\x1b[Z", ""}, Case{"\x1b[1", ""}}) {
    EXPECT_EQ(keyboard_pairs(c.typed), c.pairs) << c.typed;
  }
}

}  // namespace
}  // namespace kel::emulator
