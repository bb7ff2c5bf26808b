// Redirections of standard input and output, for the interpreter's own commands and for programs.
#include <gtest/gtest.h>

#include <string>

#include "tests/command/command_machine.h"

namespace kel::testing {
namespace {

struct RedirectCase {
  std::string line;
  std::string file;  // in \KEL
  std::string bytes;
};

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.line; }

class OutputRedirection : public ::testing::TestWithParam<RedirectCase> {
 protected:
  CommandMachine machine;
};

TEST_P(OutputRedirection, PutsTheOutputIntoTheFile) {
  machine.write("\\KEL\\OLD.TXT", "old contents\r\n");
  ProcessOutput result = machine.command(GetParam().line);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(machine.read("\\KEL\\" + GetParam().file), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OutputRedirection,
    ::testing::Values(RedirectCase{"echo hi> out.txt", "OUT.TXT", "hi\r\n"},
                      RedirectCase{"echo hi>out.txt", "OUT.TXT", "hi\r\n"},
                      RedirectCase{"echo hi >out.txt", "OUT.TXT", "hi \r\n"},
                      RedirectCase{">out.txt echo hi", "OUT.TXT", "hi\r\n"},
                      RedirectCase{"echo new> old.txt", "OLD.TXT", "new\r\n"},
                      RedirectCase{"echo more>>old.txt", "OLD.TXT", "old contents\r\nmore\r\n"},
                      RedirectCase{"echo first >> new.txt", "NEW.TXT", "first \r\n"},
                      RedirectCase{"type old.txt > \\COPY.TXT", "..\\COPY.TXT",
                                   "old contents\r\n"}));

TEST(Redirection, MessagesFollowTheOutput) {
  CommandMachine machine;
  ProcessOutput result = machine.command("erase none.dat > msg.txt");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(machine.read("\\KEL\\MSG.TXT").find("file not found"), std::string::npos);
}

TEST(Redirection, DirListingGoesIntoTheFile) {
  CommandMachine machine;
  machine.write("\\KEL\\DATA.TXT", "1234");
  ASSERT_EQ(machine.command("dir>list.txt").status, 0);
  std::string listing = machine.read("\\KEL\\LIST.TXT");
  EXPECT_NE(listing.find("DATA     TXT"), std::string::npos) << listing;
}

TEST(Redirection, InputFeedsTheEraseQuestion) {
  CommandMachine machine;
  machine.make_directory("\\KEL\\SUB");
  machine.write("\\KEL\\SUB\\X.TXT", "x");
  machine.write("\\KEL\\YES.TXT", "y\r\n");
  ProcessOutput result = machine.command("erase sub\\*.*<yes.txt", "n\n");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_FALSE(machine.exists("\\KEL\\SUB\\X.TXT"));
}

TEST(Redirection, ProgramGetsTheFilesAsItsStandardInputAndOutput) {
  CommandMachine machine;
  machine.write_program("\\KEL\\SHOW.COM", "echo \"args:$*\"\ncat\n");
  machine.write("\\KEL\\IN.TXT", "from the file\n");

  ProcessOutput result = machine.command("show a  b<in.txt> out.dat");

  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(machine.read("\\KEL\\OUT.DAT"), "args:a b\nfrom the file\n");
}

TEST(Redirection, ReportOfAProgramLandsInTheCurrentDirectory) {
  CommandMachine machine;
  machine.make_directory("\\GAMES");
  machine.write_program("\\KEL\\PKUNZIP.COM", "echo \"report for $1\"\n");
  machine.change_directory("\\GAMES");

  ASSERT_EQ(machine.command("\\KEL\\PKUNZIP GAME.ZIP> kel2zip.dat").status, 0);

  EXPECT_EQ(machine.read("\\GAMES\\KEL2ZIP.DAT"), "report for GAME.ZIP\n");
  ProcessOutput appended = machine.command("\\KEL\\PKUNZIP AGAIN>>KEL2ZIP.DAT");
  EXPECT_EQ(appended.status, 0);
  EXPECT_EQ(machine.read("\\GAMES\\KEL2ZIP.DAT"), "report for GAME.ZIP\nreport for AGAIN\n");
}

TEST(Redirection, RefusedTargetsAreMessagesAndNothingRuns) {
  CommandMachine machine;
  ProcessOutput missing_input = machine.command("echo x < none.txt");
  EXPECT_EQ(missing_input.status, 1);
  EXPECT_NE(missing_input.out.find("Cannot read none.txt"), std::string::npos) << missing_input.out;

  ProcessOutput missing_folder = machine.command("echo x > \\NODIR\\OUT.TXT");
  EXPECT_EQ(missing_folder.status, 1);
  EXPECT_NE(missing_folder.out.find("path not found"), std::string::npos) << missing_folder.out;

  ProcessOutput no_name = machine.command("echo x >");
  EXPECT_EQ(no_name.status, 1);
  EXPECT_NE(no_name.out.find("No file name"), std::string::npos) << no_name.out;
}

}  // namespace
}  // namespace kel::testing
