// kel check --shots on a collection zip made of DOS programs that draw known screens, and one
// archive that will not run, the page opened in headless Chromium as a user opens the file: its
// DOM (one picture per archive, every one loaded) and its screenshot (the programs' colours on
// it); and the escaping of what comes out of archives.
#include <gtest/gtest.h>
#include <unistd.h>

#include "contact_sheet/contact_sheet.h"
#include "shots/picture.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

std::string dos_program(const std::string& name) {
  return testing::read_file(std::string(KEL_TEST_DOS_DIR) + "/" + name);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Headless Chromium on a page file, with a profile of its own.
testing::ProcessOutput chromium(const std::string& profile, const std::vector<std::string>& how,
                                const std::string& page) {
  std::vector<std::string> argv = {kChromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile};
  if (::getuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), how.begin(), how.end());
  argv.push_back("file://" + page);
  return testing::run(argv);
}

TEST(ContactSheet, OnePicturePerArchiveEveryOneLoadedAndShown) {
  for (const char* tool : {"/usr/bin/zip", "/usr/bin/Xvfb", "/usr/bin/dosbox", kChromium}) {
    if (!testing::file_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  testing::TempMachine machine;
  std::string games = machine.mount('D');
  std::string src = machine.folder() + "/src";
  testing::make_folder(src);
  for (const char* name : {"SHOW13", "SHOWTEXT"}) {
    testing::write_file(src + "/" + std::string(name) + ".exe",
                        dos_program(std::string(name) + ".EXE"));
  }
  testing::ProcessOutput zipped = testing::run({"/bin/sh", "-c",
                                                "cd '" + src + "' && zip -q -X '" + games +
                                                    "/SHOW13.Z' SHOW13.exe && zip -q -X '" + games +
                                                    "/SHOWTEXT.Z' SHOWTEXT.exe && zip -q -X '" +
                                                    games + "/A&B.ZIP' SHOW13.exe SHOWTEXT.exe"});
  ASSERT_EQ(zipped.status, 0) << zipped.err;

  std::string sheet = machine.folder() + "/sheet";
  testing::ProcessOutput checked =
      testing::run({testing::program("kel"), "check", "--shots", sheet, "--after", "1", "D:\\"}, "",
                   {{"DISPLAY", ""}});
  // A&B.ZIP holds two programs and neither is named as it is: it will not run.
  ASSERT_EQ(checked.status, 1) << checked.err;
  EXPECT_NE(checked.err.find("2 shots"), std::string::npos) << checked.err;
  std::string page = testing::read_file(sheet + "/index.html");
  EXPECT_EQ(count_of(page, "<img "), 3u);
  EXPECT_NE(page.find("A&amp;B.ZIP"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The archive that will not run comes first, as in the report.
  EXPECT_LT(page.find("A&amp;B.ZIP"), page.find("SHOW13.Z"));
  // Each program with its own size; the archive whose name gives no program it holds, none.
  EXPECT_NE(page.find("program SHOW13.exe, " + std::to_string(dos_program("SHOW13.EXE").size()) +
                      " bytes"),
            std::string::npos)
      << page;
  std::string other = page.substr(page.find("A&amp;B.ZIP"));
  other.resize(other.find("</figure>"));
  EXPECT_NE(other.find("no program"), std::string::npos) << other;
  EXPECT_EQ(other.find("program A"), std::string::npos) << other;

  // The page as it stands with a probe that marks every picture the browser has loaded.
  // It marks too how wide each picture is shown, and how far the grid reaches across the page.
  std::string probe = sheet + "/probe.html";
  testing::write_file(
      probe, page +
                 "<script>window.addEventListener('load', () => {"
                 "for (const i of document.images) { i.setAttribute('data-loaded',"
                 " i.complete && i.naturalWidth > 0 ? 'yes' : 'no');"
                 " i.setAttribute('data-shown', Math.round(i.getBoundingClientRect().width) + 'x' +"
                 " i.naturalWidth); }"
                 "let right = 0; for (const f of document.querySelectorAll('figure'))"
                 " right = Math.max(right, f.getBoundingClientRect().right);"
                 "document.body.setAttribute('data-filled', Math.round(100 * right /"
                 " document.body.getBoundingClientRect().right));});"
                 "</script>\n");
  std::string profile = machine.folder() + "/profile";
  testing::ProcessOutput dom = chromium(
      profile, {"--virtual-time-budget=10000", "--window-size=1100,1000", "--dump-dom"}, probe);
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_EQ(count_of(dom.out, "data-loaded=\"yes\""), 3u) << dom.out;
  EXPECT_EQ(count_of(dom.out, "data-loaded=\"no\""), 0u);
  // Every picture a link to itself, whole.
  for (std::size_t at = page.find("<a href=\""); at != std::string::npos;
       at = page.find("<a href=\"", at + 1)) {
    std::string target = page.substr(at + 9, page.find('"', at + 9) - at - 9);
    EXPECT_NE(page.find("<img src=\"" + target + "\"", at), std::string::npos) << target;
    EXPECT_TRUE(testing::file_exists(sheet + "/" + target)) << target;
  }
  EXPECT_EQ(count_of(page, "<a href=\""), 3u);
  // The text screen is shown no smaller than it was taken, so its letters can be read.
  EXPECT_NE(dom.out.find("x640\""), std::string::npos) << dom.out;
  for (std::size_t at = dom.out.find("x640\""); at != std::string::npos;
       at = dom.out.find("x640\"", at + 1)) {
    std::size_t from = dom.out.rfind('"', at) + 1;
    EXPECT_GE(std::stoi(dom.out.substr(from, at - from)), 640) << dom.out.substr(from, 20);
  }
  // The grid reaches across the window's width: three tiles a row at this width, the text
  // screen's two of them beside SHOW13.Z's.
  std::size_t filled = dom.out.find("data-filled=\"");
  ASSERT_NE(filled, std::string::npos);
  EXPECT_GE(std::stoi(dom.out.substr(filled + 13)), 90) << dom.out;
  // The summary, and when the page was made.
  for (const char* said : {"<b>3</b> archives", "<b>3</b> sound", "<b>2</b> runnable",
                           "<b>1</b> with problems", "<b>0</b> duplicates", "Made 20"}) {
    EXPECT_NE(page.find(said), std::string::npos) << said;
  }

  std::string screenshot = machine.folder() + "/page.png";
  testing::ProcessOutput shown = chromium(
      profile, {"--screenshot=" + screenshot, "--window-size=1400,1000", "--hide-scrollbars"},
      sheet + "/index.html");
  ASSERT_EQ(shown.status, 0) << shown.err;
  Result<shots::Picture> picture = shots::read_png(testing::read_file(screenshot));
  ASSERT_TRUE(picture) << picture.error().message();
  // SHOW13's four colours and SHOWTEXT's blue, each over a good part of its thumbnail.
  std::map<std::array<std::uint8_t, 3>, std::size_t> seen;
  for (unsigned y = 0; y < picture->height; ++y) {
    for (unsigned x = 0; x < picture->width; ++x) ++seen[picture->pixel(x, y)];
  }
  for (std::array<std::uint8_t, 3> colour : std::vector<std::array<std::uint8_t, 3>>{
           {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 0, 170}}) {
    EXPECT_GT(seen[colour], 5000u)
        << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2]);
  }
}

TEST(ContactSheet, EverythingFromArchivesIsEscaped) {
  EXPECT_EQ(contact_sheet::escaped("<script>&\"'x"), "&lt;script&gt;&amp;&quot;&#39;x");
  EXPECT_EQ(contact_sheet::escaped("CAF\x90.Z\x01"), "CAF\xEF\xBF\xBD.Z\xEF\xBF\xBD");
  EXPECT_EQ(contact_sheet::escaped("caf\xC3\xA9"), "caf\xC3\xA9");
  contact_sheet::SheetEntry entry;
  entry.archive = "D:\\<IMG SRC=X ONERROR=1>.Z";
  entry.program = "\"><b>";
  entry.picture = "shots/\"x.png";
  entry.verdict = "<i>";
  std::string page = contact_sheet::page_html("<t>", {}, {entry});
  EXPECT_EQ(page.find("<IMG"), std::string::npos);
  EXPECT_EQ(page.find("<b>\""), std::string::npos);
  EXPECT_EQ(page.find("\"x.png"), std::string::npos);
  EXPECT_EQ(page.find("<t>"), std::string::npos);
}

}  // namespace
}  // namespace kel
