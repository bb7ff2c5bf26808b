// kel's front door as a script and a new user meet it: exit statuses that tell kel's own refusals
// from what ran, the words of each refusal, and switches before or after the operands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::ProcessOutput;
using testing::TempMachine;

bool suite_is_built() {
  for (const char* name : {"kel", "kelzip", "kelcom", "runkel", "kelcmd", "pkzip", "pkunzip"}) {
    if (!testing::file_exists(testing::program(name))) return false;
  }
  return testing::file_exists("/usr/bin/zip");
}

ProcessOutput kel(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {testing::program("kel")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing::run(argv);
}

class Front : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!suite_is_built()) GTEST_SKIP() << "the suite's programs are not all built";
    c = machine.drive_c();
    for (const char* folder : {"SRC", "PLAY", "GAMES"}) testing::make_folder(c + "/" + folder);
    testing::write_file(c + "/SRC/README.TXT", "read me\r\n");
    // Programs out of archives that end with each status, one that is no program, an archive
    // without its program.
    for (int status : {0, 1, 3, 255}) {
      std::string name = "END" + std::to_string(status);
      program(name + ".EXE", "#!/bin/sh\nexit " + std::to_string(status) + "\n");
      zip(name + ".Z", {name + ".EXE"});
    }
    testing::write_file(c + "/SRC/TEXT.EXE", "only text, no program\r\n");
    zip("TEXT.Z", {"TEXT.EXE"});
    zip("NOPROG.Z", {"README.TXT"});
  }

  void program(const std::string& name, const std::string& script) {
    testing::write_file(c + "/SRC/" + name, script);
    ::chmod((c + "/SRC/" + name).c_str(), 0755);
  }
  void zip(const std::string& archive, const std::vector<std::string>& members) {
    std::string line = "cd '" + c + "/SRC' && /usr/bin/zip -q '" + c + "/PLAY/" + archive + "'";
    for (const std::string& member : members) line += " " + member;
    ASSERT_EQ(testing::run({"/bin/sh", "-c", line}).status, 0) << archive;
  }

  TempMachine machine;
  std::string c;
};

// Every verb with a machine: what it ran hands its status on, kel's own refusals are 125, a
// program found but not runnable 126, a program or archive not there 127.
TEST_F(Front, StatusesTellKelsOwnFromWhatRan) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {{"run", "C:\\PLAY", "END0.Z"}, 0},
      {{"run", "C:\\PLAY", "END1.Z"}, 1},
      {{"run", "C:\\PLAY", "END3.Z"}, 3},
      {{"run", "C:\\PLAY", "END255.Z"}, 255},
      {{"run", "C:\\PLAY", "TEXT.Z"}, 126},
      {{"run", "C:\\PLAY", "NOPROG.Z"}, 127},
      {{"run", "--program", "NONE.EXE", "C:\\PLAY", "END0.Z"}, 127},
      {{"run", "C:\\PLAY", "MISSING.Z"}, 127},
      {{"run", "C:\\PLAY"}, 125},
      {{"unpack", "\\PLAY\\MISSING.Z", "C:\\GAMES"}, 127},
      {{"unpack", "--list", "\\PLAY\\MISSING.Z"}, 127},
      {{"unpack", "\\PLAY\\END0.Z", "C:\\NOWHERE"}, 125},
      {{"unpack", "\\PLAY\\END0.Z", "C:\\GAMES"}, 0},
      {{"add", "README.TXT", "C:\\SRC", "MISSING.Z", "C:\\PLAY"}, 127},
      {{"add", "NONE.TXT", "C:\\SRC", "END0.Z", "C:\\PLAY"}, 125},
      {{"copy", "C:\\GAMES", "NONE.TXT", "C:\\SRC"}, 125},
      {{"zip", "NEW.ZIP", "NONE.TXT", "C:\\SRC"}, 125},
      {{"keep", "C:\\PLAY", "MISSING.Z"}, 127},
      {{"tidy", "C:\\PLAY", "MISSING.Z"}, 127},
      {{"changes", "C:\\NOWHERE"}, 125},
      {{"shot", "C:\\PLAY", "MISSING.Z", "X.PNG"}, 127},
      {{"shell", "/C", "NOSUCH"}, 1},
      {{"list", "EXTRA"}, 125},
      {{"drives", "EXTRA"}, 125},
      {{"pwd", "EXTRA"}, 125},
      {{"where", "E:\\"}, 125},
      {{"mkdir", "C:\\SRC"}, 125},
      {{"cd", "C:\\NOWHERE"}, 125},
      {{"mount", "1", "/tmp"}, 125},
      {{"unmount", "E"}, 125},
      {{"init", c}, 125},
      {{"doctor", "EXTRA"}, 125},
      {{"check", "C:\\NOWHERE"}, 125},
      {{"check", "C:\\SRC"}, 0},
      {{"demo", "EXTRA"}, 125},
      {{"help", "nosuch"}, 125},
      {{"nosuch"}, 125},
  };
  for (const Case& row : cases) {
    ProcessOutput output = kel(row.arguments);
    EXPECT_EQ(output.status, row.status)
        << row.arguments[0] << " " << (row.arguments.size() > 1 ? row.arguments[1] : "") << "\n"
        << output.out << output.err;
  }
  EXPECT_NE(
      kel({"run", "C:\\PLAY", "NOPROG.Z"}).err.find("nothing of C:\\PLAY\\NOPROG.Z can be started"),
      std::string::npos);
  // A verb's own verdict stands: check ends 1 when an archive has a problem.
  EXPECT_EQ(kel({"check", "C:\\PLAY"}).status, 1);
}

// Each refusal says what to do.
TEST_F(Front, RefusalsSayWhatToDo) {
  std::string d = machine.mount('D');
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"rnu", "C:\\PLAY", "END0.Z"}, "unknown verb \"rnu\": did you mean run? (see kel help)"},
      {{"hlep"}, "did you mean help?"},
      {{"--verison"}, "did you mean --version?"},
      {{"help", "tdy"}, "did you mean tidy?"},
      {{"run", "--kep", "C:\\PLAY", "END0.Z"}, "run knows no switch --kep: did you mean --keep?"},
      {{"tidy", "C:\\PLAY", "END0.Z", "--al"}, "did you mean --all?"},
      {{"list", "--all"}, "list takes no switch --all"},
      {{"run", "--program"}, "--program needs a value, MEMBER"},
      {{"run", "--keep=yes", "C:\\PLAY", "END0.Z"}, "--keep takes no value"},
      {{"run", c + "/PLAY", "END0.Z"},
       "the program directory " + c +
           "/PLAY is C:\\PLAY on this machine: kel run 'C:\\PLAY' END0.Z"},
      {{"unpack", "\\PLAY\\END0.Z", c + "/GAMES/"},
       "is C:\\GAMES on this machine: kel unpack '\\PLAY\\END0.Z' 'C:\\GAMES'"},
      {{"unpack", c + "/PLAY/END0.Z", "C:\\GAMES"},
       "is C:\\PLAY\\END0.Z on this machine: kel unpack 'C:\\PLAY\\END0.Z' 'C:\\GAMES'"},
      {{"unpack", d + "/END0.Z", "C:\\GAMES"}, "is D:\\END0.Z on this machine"},
      {{"run", "/nowhere/PLAY", "END0.Z"},
       "as a host path, /nowhere/PLAY lies outside every drive of this machine (a host folder "
       "is used once mounted: kel mount LETTER HOSTFOLDER)"},
      {{"unpack", "/nowhere/HELLO.Z", "C:\\GAMES"}, "kel mount LETTER HOSTFOLDER"},
      {{"cd", c + "/GAMES"}, c + "/GAMES is C:\\GAMES on this machine: kel cd 'C:\\GAMES'"},
      {{"mkdir", "/nowhere/NEW"}, "/nowhere/NEW lies outside every drive"},
      {{"check", c + "/SRC"},
       "no such folder in the machine: " + c +
           "/SRC is C:\\SRC on this machine: kel check 'C:\\SRC'"},
  };
  for (const Case& row : cases) {
    ProcessOutput output = kel(row.arguments);
    EXPECT_EQ(output.status, 125) << row.said;
    EXPECT_NE(output.err.find(row.said), std::string::npos) << row.said << "\n" << output.err;
  }

  // A current drive without \KEL names both ways out, for every verb that needs it.
  ASSERT_EQ(kel({"cd", "D:\\"}).status, 0);
  for (const std::vector<std::string>& verb :
       std::vector<std::vector<std::string>>{{"list"}, {"run", "C:\\PLAY", "END0.Z"}}) {
    ProcessOutput output = kel(verb);
    EXPECT_EQ(output.status, 125) << verb[0];
    EXPECT_NE(output.err.find("drive D: has no home directory \\KEL, which the suite needs: kel "
                              "cd C: goes back to a drive that has one, or kel mkdir D:\\KEL "
                              "makes one there"),
              std::string::npos)
        << output.err;
  }
  ASSERT_EQ(kel({"mkdir", "D:\\KEL"}).status, 0);
  EXPECT_EQ(kel({"list"}).status, 0);
}

// Switches stand before or after the operands alike on every verb that has any, and "--" ends
// them; kel help VERB names them before the verb's help.
TEST_F(Front, SwitchesStandBeforeOrAfterTheOperands) {
  // Folders that hold something, which init takes only with --force.
  for (const char* folder : {"FULL1", "FULL2"}) {
    testing::make_folder(c + "/" + folder);
    testing::write_file(c + "/" + folder + "/OLD.TXT", "old\r\n");
  }
  struct Case {
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"unpack", "--list", "\\PLAY\\END0.Z"}, {"unpack", "\\PLAY\\END0.Z", "--list"}, "END0.EXE"},
      {{"check", "--json", "C:\\SRC"}, {"check", "C:\\SRC", "--json"}, "{"},
      {{"check", "--fresh", "C:\\SRC"}, {"check", "C:\\SRC", "--fresh"}, "archive"},
      {{"init", "--force", c + "/FULL1"}, {"init", c + "/FULL2", "--force"}, "made a machine"},
      {{"mount", "--force", "D", c + "/SRC"}, {"mount", "D", c + "/SRC", "--force"}, "D: is"},
      {{"--no-wait", "list"}, {"list", "--no-wait"}, "unpack list"},
  };
  for (const Case& row : cases) {
    for (const std::vector<std::string>& arguments : {row.before, row.after}) {
      ProcessOutput output = kel(arguments);
      EXPECT_EQ(output.status, 0) << arguments[0] << "\n" << output.out << output.err;
      EXPECT_NE(output.out.find(row.said), std::string::npos) << arguments[0] << "\n" << output.out;
    }
  }
  // The run verbs: --keep and --all after the operands, as before them.
  ASSERT_EQ(kel({"run", "C:\\PLAY", "END0.Z", "--keep"}).status, 0);
  testing::write_file(c + "/PLAY/SAVE.DAT", "saved\r\n");
  ASSERT_EQ(kel({"keep", "C:\\PLAY", "END0.Z"}).status, 0);
  ProcessOutput tidied = kel({"tidy", "C:\\PLAY", "END0.Z", "--all"});
  EXPECT_EQ(tidied.status, 0) << tidied.err;
  EXPECT_FALSE(testing::file_exists(c + "/PLAY/SAVE.DAT"));
  ProcessOutput added = kel({"add", "README.TXT", "C:\\SRC", "NEW.Z", "C:\\PLAY", "--new"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(testing::zip_member_names(c + "/PLAY/NEW.Z"), std::vector<std::string>{"README.TXT"});

  // A switch that may stand more than once keeps each value, in its order, wherever it stands.
  std::string empty = machine.folder() + "/empty.dat", broken = machine.folder() + "/broken.dat";
  testing::write_file(empty, "");
  testing::write_file(broken, "game ( name \"X\"\n");
  EXPECT_NE(kel({"check", "C:\\SRC", "--dat", empty}).err.find("empty.dat holds no entries"),
            std::string::npos);
  EXPECT_NE(kel({"check", "--dat", broken, "C:\\SRC", "--dat", empty})
                .err.find("broken.dat: line 1: this entry is never closed"),
            std::string::npos);

  // After "--" a word that looks like a switch is an operand; the interpreter's words are its own.
  ProcessOutput where = kel({"where", "--", "--X"});
  EXPECT_EQ(where.status, 0) << where.err;
  EXPECT_NE(where.out.find("--X"), std::string::npos) << where.out;
  ProcessOutput echoed = kel({"shell", "/C", "ECHO", "--keep"});
  EXPECT_EQ(echoed.status, 0) << echoed.err;
  EXPECT_NE(echoed.out.find("--keep"), std::string::npos) << echoed.out;

  EXPECT_EQ(kel({"run", "C:\\PLAY", "--help"}).out, kel({"help", "run"}).out);
  ProcessOutput help = kel({"help", "run"});
  std::size_t switches = help.out.find("switches (before or after the operands; -- ends them):");
  EXPECT_NE(switches, std::string::npos) << help.out;
  EXPECT_LT(help.out.find("  --keep "), help.out.find("Unpacks ARCHIVE")) << help.out;
  EXPECT_NE(help.out.find("  --program MEMBER "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  --no-wait "), std::string::npos) << help.out;
}

}  // namespace
}  // namespace kel
