// The command runner with interpreters written as host scripts that log what they are given:
// the line after /C, its length limit, COMSPEC, directories and the break keys.
#include "shared/command_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "shared/failure.h"
#include "shared/program.h"
#include "shared/text_files.h"
#include "tests/shared/scripted_platform.h"
#include "tests/support/temp_machine.h"

extern char** environ;

namespace kel::testing {
namespace {

// An interpreter that writes what it was given into LOG.TXT beside the machine: who it is, its
// argument count and arguments, where it ran, and MARK from its environment; then runs the body.
void write_interpreter(const std::string& host_path, const std::string& who, const std::string& log,
                       const std::string& body = "") {
  std::filesystem::remove(host_path);
  write_file(host_path, "#!/bin/sh\n{ echo \"who=" + who +
                            "\"; echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; "
                            "echo \"cwd=$(pwd -P)\"; echo \"mark=$MARK\"; } >> '" +
                            log + "'\n" + body + "\n");
  ::chmod(host_path.c_str(), 0755);
}

class Runner : public ::testing::Test {
 protected:
  Runner() {
    write_interpreter(machine_.drive_c() + "/REC.SH", "rec", log_);
    // The machine's launcher starts the interpreter the machine records.
    write_interpreter(machine_.folder() + "/command.sh", "command", log_);
    write_file(machine_.folder() + "/interpreter", machine_.folder() + "/command.sh\n");
    platform_.environment_entries = with({"COMSPEC=C:\\REC.SH"});
  }

  // The real environment, which names the machine, with the entries in front.
  static std::vector<std::string> with(std::vector<std::string> entries) {
    entries.push_back("MARK=copied");
    for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      if (text.rfind("COMSPEC=", 0) != 0) entries.push_back(text);
    }
    return entries;
  }

  std::string log() { return file_exists(log_) ? read_file(log_) : "(nothing ran)"; }
  std::string root() { return std::filesystem::canonical(machine_.drive_c()).string(); }

  TempMachine machine_;
  std::string log_ = machine_.folder() + "/LOG.TXT";
  std::unique_ptr<HostPlatform> host_ = machine_.open();
  ScriptedPlatform platform_{*host_};
  Console console_{platform_};
  CommandRunner runner_{platform_, console_};
};

TEST_F(Runner, HandsTheCommandLineOverAfterSlashC) {
  std::string longest = "echo " + std::string(119, 'x');
  ASSERT_EQ(longest.size(), 124u);
  runner_.run_command_line(longest);
  EXPECT_EQ(log(), "who=rec\nargc=1\narg=/C " + longest + "\ncwd=" + root() + "\nmark=copied\n");
}

TEST_F(Runner, ALineOfMoreThan124CharactersRunsNothing) {
  EXPECT_EQ(failure_of([&] { runner_.run_command_line(std::string(125, 'x')); }), 5);
  EXPECT_EQ(log(), "(nothing ran)");
}

TEST_F(Runner, AnEmptyLineGivesNoArgument) {
  runner_.run_command_line("");
  EXPECT_EQ(log(), "who=rec\nargc=0\ncwd=" + root() + "\nmark=copied\n");
}

TEST_F(Runner, FindsTheInterpreter) {
  struct Case {
    std::vector<std::string> entries;
    const char* who;
  } cases[] = {
      {{}, "command"},
      {{"comspec=C:\\REC.SH"}, "command"},
      {{"COMSPECX=C:\\REC.SH"}, "command"},
      {{"COMSPEC=c:\\rec.sh"}, "rec"},
      {{"COMSPEC=\\REC.SH", "COMSPEC=C:\\COMMAND.COM"}, "rec"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log_);
    platform_.environment_entries = with(c.entries);
    runner_.run_command_line("dir");
    EXPECT_EQ(log().substr(0, log().find('\n')), std::string("who=") + c.who)
        << (c.entries.empty() ? "none" : c.entries[0]);
  }
}

TEST_F(Runner, RunsInTheCurrentDirectoryOfTheCurrentDrive) {
  platform_.environment_entries = with({});
  runner_.change_directory("\\KEL");
  runner_.run_command_line("dir");
  EXPECT_NE(log().find("cwd=" + root() + "/KEL\n"), std::string::npos) << log();
}

TEST_F(Runner, AnInterpreterThatCannotStart) {
  write_file(machine_.drive_c() + "/PLAIN.TXT", "not a program");
  ::chmod((machine_.drive_c() + "/PLAIN.TXT").c_str(), 0644);
  struct Case {
    std::string comspec;
    int failure;
  } cases[] = {
      {"COMSPEC=C:\\NOTHING.COM", 5}, {"COMSPEC=C:\\NODIR\\X.COM", 5}, {"COMSPEC=", 5},
      {"COMSPEC=C:\\KEL", 5},         {"COMSPEC=C:\\PLAIN.TXT", 5},    {"COMSPEC=Q:\\X.COM", 5},
  };
  for (const Case& c : cases) {
    platform_.environment_entries = with({c.comspec});
    EXPECT_EQ(failure_of([&] { runner_.run_command_line("dir"); }), c.failure) << c.comspec;
  }
  std::filesystem::remove(machine_.drive_c() + "/COMMAND.COM");
  platform_.environment_entries = with({});
  EXPECT_EQ(failure_of([&] { runner_.run_command_line("dir"); }), 5);

  platform_.environment_entries = with({"COMSPEC=C:\\REC.SH"});
  platform_.start_refusal = DosError::out_of_memory;
  EXPECT_EQ(failure_of([&] { runner_.run_command_line("dir"); }), 7);
  platform_.start_refusal = DosError::bad_format;
  EXPECT_EQ(failure_of([&] { runner_.run_command_line("dir"); }), 5);
  EXPECT_EQ(log(), "(nothing ran)");
}

TEST_F(Runner, ADirectoryChangeOfTheInterpreterHoldsForTheProgram) {
  write_interpreter(machine_.drive_c() + "/REC.SH", "rec", log_,
                    "'" + program("kel") + "' cd '\\KEL'");
  runner_.run_command_line("cd\\KEL");
  EXPECT_EQ(*platform_.current_directory('C'), "\\KEL");
  TextFiles files(platform_);
  files.open_text_file("HERE.DAT", 1, FileMode::write_anew);
  files.close_all_files();
  EXPECT_TRUE(file_exists(machine_.drive_c() + "/KEL/HERE.DAT"));
}

TEST_F(Runner, TheBreakKeysEndTheInterpreterButNotTheProgram) {
  // The interpreter interrupts itself and its waiting caller; only the interpreter ends.
  write_interpreter(machine_.drive_c() + "/REC.SH", "rec", log_,
                    "kill -INT $PPID; kill -INT $$; echo survived >> '" + log_ + "'");
  int exit_code = run_program(platform_, "RUNKEL", [&](Program& program) {
    program.step("1", [&] { program.runner().run_command_line("x"); });
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(log().find("survived"), std::string::npos);
  EXPECT_EQ(platform_.events.front(), "break ignored");
  EXPECT_EQ(platform_.events.back(), "break restored");
}

TEST_F(Runner, TakesTheTextPositionFromTheTerminal) {
  platform_.stdout_is_terminal = true;
  platform_.cursor = CursorPosition{7, 12};
  runner_.run_command_line("dir");
  EXPECT_EQ(console_.row(), 7);
  EXPECT_EQ(console_.column(), 12);
  platform_.cursor = CursorPosition{25, 3};
  runner_.run_command_line("dir");
  EXPECT_EQ(console_.row(), 24) << "a line end brings later output into the text area";
  EXPECT_EQ(console_.column(), 1);
}

TEST_F(Runner, ChangesTheDirectoryOfTheDriveThePathNames) {
  make_folder(machine_.mount('D') + "/GAMES");
  runner_.change_directory("\\KEL");
  runner_.change_directory("d:\\games");
  EXPECT_EQ(platform_.current_drive(), 'C');
  EXPECT_EQ(*platform_.current_directory('C'), "\\KEL");
  EXPECT_EQ(*platform_.current_directory('D'), "\\GAMES");
  for (const char* missing : {"\\NOPE", "", "Q:\\", "KEL\\X*"}) {
    EXPECT_EQ(failure_of([&] { runner_.change_directory(missing); }), 76) << missing;
  }
  EXPECT_EQ(*platform_.current_directory('C'), "\\KEL");
}

// Refuses access to one directory, as a host without search permission would.
class DeniedDirectory : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  Status change_directory(std::string_view path) override {
    return path == "\\LOCKED" ? Error(DosError::access_denied)
                              : ForwardingPlatform::change_directory(path);
  }
};

TEST_F(Runner, DeniedAccessToADirectory) {
  DeniedDirectory denied(platform_);
  CommandRunner runner(denied, console_);
  EXPECT_EQ(failure_of([&] { runner.change_directory("\\LOCKED"); }), 75);
}

TEST(ComposeCommand, RefusesValuesThatCouldRedirect) {
  EXPECT_EQ(
      compose_command({literal("pkunzip "), value("-o A:\\GAME*.ZIP"), literal("> kel2zip.dat")}),
      "pkunzip -o A:\\GAME*.ZIP> kel2zip.dat");
  EXPECT_EQ(compose_command({literal("cd"), value("")}), "cd");
  for (const char* bad : {"a>b", "a<b", "a|b", "a\tb", "a\x01", "a\rb"}) {
    EXPECT_EQ(failure_of([&] { compose_command({literal("erase "), value(bad)}); }), 64) << bad;
  }
  std::string half(16384, 'v');
  EXPECT_EQ(failure_of([&] { compose_command({value(half), value(half)}); }), 5);
}

}  // namespace
}  // namespace kel::testing
