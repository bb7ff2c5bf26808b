// With a display, a DOS program gets the emulator's window as its screen: its standard output
// goes there, not to ours, unless the interpreter redirects it. A virtual X server stands in for
// the user's desktop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/emulator/dos_machine.h"
#include "tests/support/terminal_session.h"

namespace kel::testing {
namespace {

// A virtual X server on a display of its own for as long as the test runs.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    number_ = 100 + ::getpid() % 800;
    ProcessOutput started =
        run({"/bin/sh", "-c",
             "Xvfb :" + std::to_string(number_) +
                 " -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 & echo $!"});
    pid_ = std::atoi(started.out.c_str());
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number_);
    ready_ = pid_ > 0 && wait_until([&] { return file_exists(socket); });
  }
  ~VirtualDisplay() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ready() const { return ready_; }
  std::string name() const { return ":" + std::to_string(number_); }

 private:
  int number_ = 0;
  int pid_ = 0;
  bool ready_ = false;
};

TEST(DosWindow, AProgramWritesIntoTheWindowUnlessRedirected) {
  if (!file_exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  DosMachine machine;
  VirtualDisplay display;
  ASSERT_TRUE(display.ready());
  machine.set_environment("KEL_HEADLESS", "");
  machine.set_environment("DISPLAY", display.name());
  machine.put("SCREEN.COM", "\\KEL\\SCREEN.COM");

  ProcessOutput in_window = machine.command("SCREEN");
  EXPECT_EQ(in_window.status, 0) << in_window.err;
  EXPECT_EQ(in_window.out, "");

  ProcessOutput redirected = machine.command("SCREEN > OUT.TXT");
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_EQ(machine.read("\\KEL\\OUT.TXT"), "to stdout\r\n");
}

}  // namespace
}  // namespace kel::testing
