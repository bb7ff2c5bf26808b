// The questions at a real terminal: the overwrite question answered while the report goes into a
// file, and the password typed unseen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/archiver/archiver_machine.h"
#include "tests/support/terminal_session.h"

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
  return wait_until(ready, std::chrono::seconds(5));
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

// The password is typed where it is asked for and never shows; the terminal echoes again
// afterwards, also when the break key ends the question.
TEST(PkunzipTerminal, APasswordAskedForIsTypedUnseen) {
  if (!TerminalSession::available()) GTEST_SKIP() << "tmux is not installed";
  ArchiverMachine m;
  write_file(m.src() + "/SECRET.TXT", "hidden text\r\n");
  shell("cd '" + m.src() + "' && zip -q -P Sesame42 '" + m.work() + "/TRAD.ZIP' SECRET.TXT && " +
        "7zz a -bd -tzip -mem=AES256 -pSesame42 '" + m.work() + "/AES.ZIP' SECRET.TXT >/dev/null");
  struct Case {
    const char* archive;
    std::vector<std::string> keys;
    const char* status;
  };
  const Case cases[] = {
      {"TRAD.ZIP", {"Sesame42", "Enter"}, "status 0"},
      {"AES.ZIP", {"Sesame42", "Enter"}, "status 0"},
      {"AES.ZIP", {"Sesa", "C-c"}, "status 130"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.keys[1]);
    ::unlink((m.work() + "/SECRET.TXT").c_str());
    // The shell outlives the break key (a trap is not handed on to the programs it starts).
    TerminalSession terminal("trap : INT; env KEL_MACHINE=" + shell_quoted(m.machine.folder()) +
                             " " + shell_quoted(program("pkunzip")) + " -p " + c.archive +
                             "; s=$?; stty -a | tr ' ' '\\n' | grep -x -- -*echo;" +
                             " echo status $s; sleep 60");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.wait_for("Password:")) << terminal.screen();
    terminal.send_keys(c.keys);
    ASSERT_TRUE(terminal.wait_for(c.status)) << terminal.screen();
    std::string screen = terminal.screen();
    EXPECT_EQ(screen.find("Sesa"), std::string::npos) << screen;
    EXPECT_NE(screen.find("echo\nstatus"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("-echo"), std::string::npos) << "the terminal echoes again: " << screen;
    if (std::string(c.status) == "status 0") {
      EXPECT_EQ(read_file(m.work() + "/SECRET.TXT"), "hidden text\r\n");
    } else {
      EXPECT_FALSE(file_exists(m.work() + "/SECRET.TXT"));
    }
  }
}

}  // namespace
}  // namespace kel::testing
