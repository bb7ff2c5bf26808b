// Starting the interpreter: "/C" with a line, the prompt fed by standard input, and a directory
// change seen by the program that started it.
#include <gtest/gtest.h>

#include <string>

#include "tests/command/command_machine.h"

namespace kel::testing {
namespace {

TEST(Prompt, RunsLinesUntilExit) {
  CommandMachine machine;
  machine.make_directory("\\SRC");
  ProcessOutput result = run({program("kelcmd")}, "cd\\src\r\necho in src\nexit\necho never\n");

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "C:\\KEL>cd\\src\r\n\r\n"
            "C:\\SRC>echo in src\r\nin src\r\n\r\n"
            "C:\\SRC>exit\r\n");
  EXPECT_EQ(machine.current_directory(), "C:\\SRC");
}

TEST(Prompt, EndsAtTheEndOfInput) {
  CommandMachine machine;
  machine.machine().mount('D');
  ProcessOutput result = run({program("kelcmd")}, "\nd:\nnosuch");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("D:\\>nosuch\r\nNo command or program named nosuch"), std::string::npos)
      << result.out;
  EXPECT_EQ(machine.current_directory(), "D:\\");
}

TEST(Prompt, ProgramsReadTheRestOfTheInput) {
  CommandMachine machine;
  machine.write_program("\\KEL\\ASK.COM", "read answer; echo \"got $answer\"\n");
  ProcessOutput result = run({program("kelcmd")}, "ask\nyes\necho after\n");
  EXPECT_NE(result.out.find("got yes\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("after\r\n"), std::string::npos) << result.out;
}

TEST(StartSwitch, RunsTheLineAndGivesItsStatus) {
  CommandMachine machine;
  EXPECT_EQ(run({program("kelcmd"), "/C echo one"}).out, "one\r\n");
  EXPECT_EQ(run({program("kelcmd"), "/c", "echo", "two"}).out, "two\r\n");
  EXPECT_EQ(run({program("kelcmd"), "/C "}).status, 0);
  EXPECT_EQ(run({program("kelcmd"), "/C erase none"}).status, 1);
  EXPECT_EQ(run({program("kelcmd"), "/X"}).status, 1);
}

TEST(StartSwitch, DirectoryChangeIsInForceForTheParent) {
  CommandMachine machine;
  machine.make_directory("\\GAMES\\ONE");
  machine.change_directory("\\");
  // The parent starts the machine's own C:\COMMAND.COM, then asks the machine where it is.
  std::string script =
      "\"$1\" '/C cd\\kel' && \"$2\" pwd && \"$1\" '/C chdir \\GAMES\\ONE' && "
      "\"$1\" '/C cd..' && \"$2\" pwd";
  ProcessOutput result =
      run({"/bin/sh", "-c", script, "parent", machine.host("\\COMMAND.COM"), program("kel")});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "C:\\KEL\nC:\\GAMES\n");
}

}  // namespace
}  // namespace kel::testing
