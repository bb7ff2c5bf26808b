// The overwrite question answered at a real terminal while the report goes into a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/archiver/archiver_machine.h"

namespace kel::testing {
namespace {

// A tmux server of this test's own, gone with the test.
class Tmux {
 public:
  Tmux() : socket_("kel-archiver-" + std::to_string(::getpid())) {}
  ~Tmux() { run({"/usr/bin/tmux", "-L", socket_, "kill-server"}); }
  ProcessOutput operator()(std::vector<std::string> args) const {
    args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket_});
    return run(args);
  }

 private:
  std::string socket_;
};

bool wait_for(const std::function<bool()>& ready) {
  for (int i = 0; i < 200; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

TEST(PkunzipTerminal, TheKeyboardAnswersEvenWhenTheReportIsRedirected) {
  if (!file_exists("/usr/bin/tmux")) GTEST_SKIP() << "tmux is not installed";
  ArchiverMachine m;
  write_file(m.src() + "/ONE.TXT", "new one\r\n");
  write_file(m.src() + "/TWO.TXT", "new two\r\n");
  shell("cd '" + m.src() + "' && zip -q '" + m.work() + "/T.ZIP' ONE.TXT TWO.TXT");
  write_file(m.work() + "/ONE.TXT", "old");
  write_file(m.work() + "/TWO.TXT", "old");

  std::string report = m.work() + "/kel2zip.dat";
  std::string done = m.src() + "/done";
  Tmux tmux;
  std::string command = "KEL_MACHINE='" + m.machine.folder() + "' '" + program("pkunzip") +
                        "' T.ZIP > '" + report + "'; echo $? > '" + done + "'";
  ASSERT_EQ(tmux({"new-session", "-d", "-x", "80", "-y", "25", "/bin/sh", "-c", command}).status,
            0);

  auto questions = [&] {
    std::string text = file_exists(report) ? read_file(report) : "";
    std::size_t count = 0;
    for (std::size_t at = text.find("! "); at != std::string::npos; at = text.find("! ", at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(wait_for([&] { return questions() == 1; }));
  // Typed ahead in one go, as a user answers blind: a key that is no answer is passed over,
  // and the keys for the questions still to come are kept for them.
  tmux({"send-keys", "-t", "0", "qYn"});
  ASSERT_TRUE(wait_for([&] { return file_exists(done) && read_file(done).size() > 1; }));

  EXPECT_EQ(read_file(done), "0\n");
  EXPECT_EQ(read_file(m.work() + "/ONE.TXT"), "new one\r\n");
  EXPECT_EQ(read_file(m.work() + "/TWO.TXT"), "old");
  EXPECT_EQ(reported_names(read_file(report)),
            (std::vector<std::string>{"ONE.TXT", "ONE.TXT", "TWO.TXT"}));
}

}  // namespace
}  // namespace kel::testing
