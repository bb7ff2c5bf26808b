// kel shot on archives zip made of DOS programs that draw known screens: a text screen with
// coloured letters, mode 13h with a palette of its own, mode 12h; a program that ends before the
// time; a program shown with its kept saves; and the refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "shots/picture.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using Colour = std::array<std::uint8_t, 3>;

// The VGA's colours as the emulator shows them.
constexpr Colour kBlue = {0, 0, 170}, kGreen = {0, 170, 0}, kRed = {170, 0, 0},
                 kYellow = {255, 255, 85};

std::string dos_program(const std::string& name) {
  return testing::read_file(std::string(KEL_TEST_DOS_DIR) + "/" + name);
}

bool near(const Colour& got, const Colour& wanted) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(int(got[i]) - int(wanted[i])) > 4) return false;
  }
  return true;
}

std::string text(const Colour& colour) {
  return std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," +
         std::to_string(colour[2]);
}

class Shots : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/zip", "/usr/bin/Xvfb", "/usr/bin/dosbox"}) {
      if (!testing::file_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    play = machine.drive_c() + "/PLAY";
    testing::make_folder(play);
    src = machine.folder() + "/src";
    testing::make_folder(src);
  }

  // An archive NAME.Z in C:\PLAY holding NAME.exe and the other files given.
  void archive(const std::string& name, const std::map<std::string, std::string>& more = {}) {
    testing::write_file(src + "/" + name + ".exe", dos_program(name + ".EXE"));
    std::string members = name + ".exe";
    for (const auto& [file, bytes] : more) {
      testing::write_file(src + "/" + file, bytes);
      members += " " + file;
    }
    testing::ProcessOutput zipped =
        testing::run({"/bin/sh", "-c",
                      "cd '" + src + "' && zip -q -X '" + play + "/" + name + ".Z' " + members});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
  }

  // kel shot with no display of the user's.
  testing::ProcessOutput shot(const std::string& archive, const std::string& png,
                              const std::string& after) {
    return testing::run(
        {testing::program("kel"), "shot", "C:\\PLAY", archive, png, "--after", after}, "",
        {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  }

  shots::Picture picture(const std::string& png) {
    Result<shots::Picture> read = shots::read_png(testing::read_file(png));
    EXPECT_TRUE(read) << (read ? "" : read.error().message());
    return read ? *read : shots::Picture{};
  }

  testing::TempMachine machine;
  std::string play, src;
};

TEST_F(Shots, TheScreenAtItsOwnResolutionWithItsColours) {
  struct Point {
    double x, y;  // as parts of the width and height
    Colour colour;
  };
  struct Case {
    std::string program;
    std::vector<std::pair<unsigned, unsigned>> sizes;  // a text screen's cells are 8 or 9 wide
    std::vector<Point> points;
  };
  std::vector<Case> cases = {
      {"SHOWTEXT", {{640, 400}, {720, 400}}, {{0.5, 0.5, kBlue}, {0.5 / 80, 1.5 / 25, kGreen}}},
      {"SHOW13",
       {{320, 200}},
       {{0.25, 0.25, {255, 0, 0}},
        {0.75, 0.25, {0, 255, 0}},
        {0.25, 0.75, {0, 0, 255}},
        {0.75, 0.75, {255, 255, 0}}}},
      {"SHOW12", {{640, 480}}, {{0.5, 0.25, kBlue}, {0.5, 0.75, kRed}}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.program);
    archive(each.program);
    std::string png = machine.folder() + "/" + each.program + ".png";
    testing::ProcessOutput done = shot(each.program + ".Z", png, "1");
    ASSERT_EQ(done.status, 0) << done.err;
    shots::Picture taken = picture(png);
    bool size_fits = false;
    for (auto [width, height] : each.sizes) {
      size_fits = size_fits || (taken.width == width && taken.height == height);
    }
    ASSERT_TRUE(size_fits) << taken.width << "x" << taken.height;
    for (const Point& point : each.points) {
      Colour got = taken.pixel(static_cast<unsigned>(point.x * taken.width),
                               static_cast<unsigned>(point.y * taken.height));
      EXPECT_TRUE(near(got, point.colour)) << point.x << "," << point.y << ": " << text(got);
    }
  }
}

TEST_F(Shots, ALetterShowsInItsFontAndColours) {
  archive("SHOWTEXT");
  std::string png = machine.folder() + "/text.png";
  ASSERT_EQ(shot("SHOWTEXT.Z", png, "1").status, 0);
  shots::Picture taken = picture(png);
  ASSERT_EQ(taken.height, 400u);
  // The first cell: a yellow "A" on red, so both colours and nothing else.
  unsigned yellow = 0, red = 0, other = 0;
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < taken.width / 80; ++x) {
      Colour got = taken.pixel(x, y);
      (near(got, kYellow) ? yellow : near(got, kRed) ? red : other)++;
    }
  }
  EXPECT_GT(yellow, 10u);
  EXPECT_GT(red, yellow);
  EXPECT_EQ(other, 0u);
}

TEST_F(Shots, AProgramThatEndsFirstGivesItsLastScreenAtOnce) {
  archive("QUICK");
  std::string png = machine.folder() + "/quick.png";
  auto started = std::chrono::steady_clock::now();
  testing::ProcessOutput done = shot("QUICK.Z", png, "60");
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_LT(took, 30) << "the shot waited for the time, not for the program's end";
  EXPECT_NE(done.out.find("as it ended"), std::string::npos) << done.out;
  shots::Picture taken = picture(png);
  EXPECT_TRUE(near(taken.pixel(taken.width / 2, taken.height / 2), kRed));
}

TEST_F(Shots, KeptSavesShowAndNothingOfTheDirectoryChanges) {
  archive("SHOWSAVE", {{"SAVE.DAT", "\x1f"}});
  // The kept change, as kel keep writes it: SAVE.DAT now paints the screen green.
  testing::make_folder(src + "/kept");
  testing::write_file(src + "/kept/SAVE.DAT", "\x20");
  testing::write_file(src + "/kept/KELSAVE.LST", "changed SAVE.DAT\r\n");
  testing::ProcessOutput zipped = testing::run(
      {"/bin/sh", "-c",
       "cd '" + src + "/kept' && zip -q -X '" + play + "/SHOWSAVE.SAV' SAVE.DAT KELSAVE.LST"});
  ASSERT_EQ(zipped.status, 0) << zipped.err;
  std::map<std::string, std::string> before = testing::folder_contents(machine.drive_c());

  std::string png = machine.folder() + "/save.png";
  testing::ProcessOutput done = shot("SHOWSAVE.Z", png, "1");
  ASSERT_EQ(done.status, 0) << done.err;
  shots::Picture taken = picture(png);
  EXPECT_TRUE(near(taken.pixel(taken.width / 2, taken.height / 2), kGreen))
      << text(taken.pixel(taken.width / 2, taken.height / 2));
  EXPECT_EQ(testing::folder_contents(machine.drive_c()), before);
}

TEST_F(Shots, RefusalsNameTheThingAndWriteNoPicture) {
  archive("SHOW13");
  std::string png = machine.folder() + "/none.png";
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string said;
  };
  std::vector<Case> cases = {
      {{"C:\\PLAY", "MISSING.Z", png}, {}, "MISSING.Z"},
      {{"C:\\NOWHERE", "SHOW13.Z", png}, {}, "C:\\NOWHERE"},
      {{"C:\\PLAY", "SHOW13.ZIP", png}, {}, "SHOW13.ZIP does not exist"},
      {{"C:\\PLAY", "SHOW13.Z", png, "--after", "soon"}, {}, "--after"},
      {{"C:\\PLAY", "SHOW13.Z", png}, {{"PATH", testing::bin_dir()}}, "xvfb"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.said);
    std::vector<std::string> argv = {testing::program("kel"), "shot"};
    argv.insert(argv.end(), each.arguments.begin(), each.arguments.end());
    testing::ProcessOutput done = testing::run(argv, "", each.environment);
    EXPECT_EQ(done.status, 1);
    EXPECT_NE(done.err.find(each.said), std::string::npos) << done.err;
    EXPECT_FALSE(testing::file_exists(png));
  }
}

TEST_F(Shots, AHostProgramOutOfAnArchiveNeverRunsEvenWhereTheMachineAllowsThem) {
  std::string canary = machine.folder() + "/canary";
  testing::write_file(src + "/HOST.exe", "#!/bin/sh\ntouch '" + canary + "'\n");
  testing::ProcessOutput zipped =
      testing::run({"/bin/sh", "-c",
                    "chmod +x '" + src + "/HOST.exe' && cd '" + src + "' && zip -q -X '" + play +
                        "/HOST.Z' HOST.exe"});
  ASSERT_EQ(zipped.status, 0) << zipped.err;
  std::string settings = machine.folder() + "/emulator.conf";
  testing::write_file(settings, testing::read_file(settings) + "\n[kel]\nhost-programs=yes\n");
  testing::ProcessOutput done = shot("HOST.Z", machine.folder() + "/host.png", "1");
  EXPECT_EQ(done.status, 1);
  EXPECT_NE(done.err.find("HOST.EXE"), std::string::npos) << done.err;
  EXPECT_FALSE(testing::file_exists(canary));
}

}  // namespace
}  // namespace kel
