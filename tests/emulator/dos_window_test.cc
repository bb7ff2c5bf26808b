// With a display, a DOS program gets the emulator's window as its screen: its standard output
// goes there, not to ours, unless the interpreter redirects it; the lines of one interpreter
// share the window. A virtual X server stands in for the user's desktop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/emulator/dos_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

// A virtual X server on a display of its own for as long as the test runs; the server picks a
// free display number itself and tells it when it is ready. It does not reset when its last
// client leaves (an X server's default), so the next program never meets it half reset.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    std::string base = std::string(::testing::TempDir()) + "display-" + std::to_string(::getpid());
    std::string told = base + ".number";
    log_ = base + ".log";
    ::unlink(told.c_str());
    ProcessOutput started =
        run({"/bin/sh", "-c",
             "Xvfb -displayfd 3 -noreset -screen 0 800x600x24 -nolisten tcp 3>" +
                 shell_quoted(told) + " >/dev/null 2>" + shell_quoted(log_) + " & echo $!"});
    pid_ = std::atoi(started.out.c_str());
    ready_ = pid_ > 0 && wait_until([&] {
               std::string number = file_exists(told) ? read_file(told) : "";
               if (number.empty() || number.back() != '\n') return false;
               name_ = ":" + number.substr(0, number.size() - 1);
               return true;
             });
    ::unlink(told.c_str());
  }
  ~VirtualDisplay() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    ::unlink(log_.c_str());
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }
  // What the server said, for a failure's message.
  std::string said() const { return file_exists(log_) ? read_file(log_) : ""; }

 private:
  int pid_ = 0;
  bool ready_ = false;
  std::string name_;
  std::string log_;
};

// A machine whose DOS programs get a window on a virtual display of the test's own.
class DosWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!file_exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(display.ready()) << display.said();
    machine.set_environment("KEL_HEADLESS", "");
    machine.set_environment("DISPLAY", display.name());
    machine.put("SCREEN.COM", "\\KEL\\SCREEN.COM");
  }

  // A loaded machine may keep a new server from taking clients for a moment; the emulator then
  // says it cannot open the display, which is its right answer, so the start is tried again.
  ProcessOutput in_the_window(const std::string& line) {
    ProcessOutput ran;
    for (int attempt = 0; attempt < 5; ++attempt) {
      ran = machine.command(line);
      if (ran.err.find("Couldn't open X11 display") == std::string::npos) break;
      ::sleep(1);
    }
    return ran;
  }

  DosMachine machine;
  VirtualDisplay display;
};

TEST_F(DosWindow, AProgramWritesIntoTheWindowUnlessRedirected) {
  ProcessOutput in_window = in_the_window("SCREEN");
  EXPECT_EQ(in_window.status, 0) << in_window.err << "X server " << display.name() << ": "
                                 << display.said();
  EXPECT_EQ(in_window.out, "");

  ProcessOutput redirected = in_the_window("SCREEN > OUT.TXT");
  EXPECT_EQ(redirected.status, 0) << redirected.err << "X server " << display.name() << ": "
                                  << display.said();
  EXPECT_EQ(machine.read("\\KEL\\OUT.TXT"), "to stdout\r\n");
}

TEST_F(DosWindow, ThreeLinesShareOneWindow) {
  if (!file_exists("/usr/bin/xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
  // After each DOS line a host line lists the display's windows: the emulator's is one, and
  // the same one each time.
  std::string lines = "@echo off\r\n";
  for (int line = 1; line <= 3; ++line) {
    lines += "SCREEN\r\nxwininfo -root -tree > W" + std::to_string(line) + ".TXT\r\n";
  }
  machine.write("\\KEL\\GO.BAT", lines);
  ProcessOutput ran = in_the_window("GO");
  EXPECT_EQ(ran.status, 0) << ran.err;
  auto emulator_windows = [&](int line) {
    std::vector<std::string> windows;
    std::string listing = machine.read("\\KEL\\W" + std::to_string(line) + ".TXT");
    for (std::size_t at = 0; (at = listing.find("\"DOSBox", at)) != std::string::npos; ++at) {
      std::size_t start = listing.rfind("0x", at);
      windows.push_back(listing.substr(start, listing.find(' ', start) - start));
    }
    return windows;
  };
  std::vector<std::string> first = emulator_windows(1);
  EXPECT_EQ(first.size(), 1u) << machine.read("\\KEL\\W1.TXT");
  EXPECT_EQ(emulator_windows(2), first);
  EXPECT_EQ(emulator_windows(3), first);
}

}  // namespace
}  // namespace kel::testing
