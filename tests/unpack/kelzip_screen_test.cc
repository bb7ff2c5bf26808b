// What the unpack program shows: its own console's copy of the screen, and a real terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/program.h"
#include "tests/support/forwarding_platform.h"
#include "tests/unpack/kelzip_machine.h"
#include "unpack/kelzip.h"

namespace kel::testing {
namespace {

const std::string kFakeUnpacker =
    "case \"$1\" in\n"
    "  '/C pkunzip '*) printf '  Inflating: ONE.TXT\\r\\n' > KEL2ZIP.DAT ;;\n"
    "  '/C erase kel2zip.dat') rm -f KEL2ZIP.DAT ;;\n"
    "esac";

// The notice's lines, out of the form they take with standard output redirected.
std::vector<std::string> notice() {
  std::vector<std::string> lines;
  std::istringstream text(kNoticeLines);
  for (std::string line; std::getline(text, line, '\n');)
    lines.push_back(line.substr(0, line.size() - 1));
  return lines;
}

// Row r as it should stand: the notice's line from column 8 on rows 10 to 14, else blank.
std::string expected_row(int row, std::size_t width) {
  std::string text;
  if (row >= 10 && row <= 14) text = std::string(7, ' ') + notice().at(row - 10);
  return text + std::string(width - text.size(), ' ');
}

// Standard output is the screen, and everything written to it is kept; standard input is at its
// end, so a failure report never waits for a key.
class ScreenPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  bool is_device(Handle handle) override {
    return handle == kStdout || (handle != kStdin && target().is_device(handle));
  }
  Result<std::size_t> write(Handle handle, const void* buffer, std::size_t size) override {
    if (handle != kStdout) return target().write(handle, buffer, size);
    shown.append(static_cast<const char*>(buffer), size);
    return size;
  }
  Result<std::size_t> read(Handle handle, void* buffer, std::size_t size) override {
    if (handle == kStdin) return std::size_t{0};
    return target().read(handle, buffer, size);
  }
  std::optional<CursorPosition> cursor_position() override { return std::nullopt; }

  std::string shown;
};

class KelzipScreenTest : public ::testing::Test {
 protected:
  KelzipScreenTest() : kel(kFakeUnpacker) {
    ::setenv("COMSPEC", RecordingInterpreter::kComspec, 1);
  }
  ~KelzipScreenTest() override { ::unsetenv("COMSPEC"); }
  KelzipMachine kel;
};

TEST_F(KelzipScreenTest, NoticeStandsOnRows10To14FromColumn8) {
  write_file(kel.request(), "GAME.ZIP,\\GAMES\r\n");
  std::unique_ptr<HostPlatform> host = kel.machine.open();
  ScreenPlatform screen(*host);
  std::array<std::string, 26> rows;

  int status = run_program(screen, "KELZIP", [&](Program& program) {
    kelzip_steps(program);
    for (int row = 1; row <= 25; ++row) rows[row] = program.console().screen_row(row);
  });

  EXPECT_EQ(status, 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rows[row], expected_row(row, 80)) << row;
}

// A missing target ends the run before the screen is touched: all that shows is the report.
TEST_F(KelzipScreenTest, MissingTargetFailsBeforeTheScreenIsCleared) {
  write_file(kel.request(), "GAME.ZIP,\\NOWHERE\r\n");
  std::unique_ptr<HostPlatform> host = kel.machine.open();
  ScreenPlatform screen(*host);

  EXPECT_EQ(kelzip(screen), 76);
  EXPECT_EQ(screen.shown.rfind("\r\nPath not found in module KELZIP   at address ", 0), 0u)
      << screen.shown;
  EXPECT_TRUE(kel.interpreter.commands().empty());
}

std::string find_tmux() {
  ProcessOutput found = run({"/bin/sh", "-c", "command -v tmux"});
  std::string path = found.out.substr(0, found.out.find('\n'));
  return found.status == 0 ? path : "";
}

TEST(KelzipTerminal, NoticeOnARealTerminal) {
  std::string tmux = find_tmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  KelzipMachine kel(kFakeUnpacker);
  write_file(kel.request(), "GAME.ZIP,\\GAMES\r\n");
  std::string done = kel.machine.folder() + "/done";
  std::string socket = "kelzip-test-" + std::to_string(::getpid());
  // Numbers fill the screen first, so a row the clearing missed shows.
  std::string shell = "seq 1 30; KEL_MACHINE='" + kel.machine.folder() + "' COMSPEC='" +
                      RecordingInterpreter::kComspec + "' '" + program("kelzip") + "'; touch '" +
                      done + "'; sleep 60";
  ASSERT_EQ(run({tmux, "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "100", "-y",
                 "30", shell})
                .status,
            0);
  (void)wait_until([&] { return file_exists(done); });  // the pane is read and told either way
  std::string pane = run({tmux, "-L", socket, "capture-pane", "-p"}).out;
  run({tmux, "-L", socket, "kill-server"});
  ASSERT_TRUE(file_exists(done)) << pane;

  std::istringstream lines(pane);
  std::string line;
  for (int row = 1; row <= 25 && std::getline(lines, line); ++row) {
    std::string expected = expected_row(row, 80);
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, expected) << "row " << row << "\n" << pane;
  }
}

}  // namespace
}  // namespace kel::testing
