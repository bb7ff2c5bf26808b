// The command lines KELCOM gives the interpreter, in order, and where it leaves the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/maintenance/kelcom_machine.h"

namespace kel::testing {
namespace {

using Lines = std::vector<std::string>;

struct Case {
  const char* name;
  std::string command_file;
  std::string list_file;  // not written when empty
  Lines expected;
  std::string final_directory;
};

// Directories the cases copy from and to.
void make_directories(const KelcomMachine& machine) {
  for (const char* directory : {"\\SRC1", "\\SRC2", "\\DEST", "\\ARC"}) {
    machine.make_directory(directory);
  }
}

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  KelcomMachine machine;
  make_directories(machine);
  machine.install_recording_interpreter();
  machine.write("\\KEL\\KELCOM.DAT", c.command_file);
  if (!c.list_file.empty()) machine.write("\\KEL\\KELLIST.DAT", c.list_file);

  ProcessOutput output = machine.run_kelcom(machine.recording_environment());

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(machine.recorded_lines(), c.expected);
  EXPECT_EQ(machine.current_directory(), c.final_directory);
  EXPECT_FALSE(machine.exists("\\KEL\\KELCOM.DAT"));
  if (!c.list_file.empty()) {
    EXPECT_EQ(machine.read("\\KEL\\KELLIST.DAT"), c.list_file);
  }
}

TEST(KelcomRecordedLines, Copy) {
  const Case cases[] = {
      {"two pairs from two directories",
       "copy,C:\\DEST\r\n",
       "A.TXT,C:\\SRC1\r\nB.TXT,C:\\SRC2\r\n",
       {"erase kelcom.dat", "cd\\SRC1", "copy A.TXT C:\\DEST", "cd\\SRC2", "copy B.TXT C:\\DEST"},
       "C:\\KEL"},
      // The last file has no directory: its copy runs where the previous pass left off.
      {"odd number of fields",
       "copy,C:\\DEST\r\n",
       "A.TXT,C:\\SRC1,B.TXT\r\n",
       {"erase kelcom.dat", "cd\\SRC1", "copy A.TXT C:\\DEST", "copy B.TXT C:\\DEST"},
       "C:\\KEL"},
      {"directory of exactly two characters",
       "copy,C:\\DEST\r\n",
       "A.TXT,C:\r\n",
       {"erase kelcom.dat", "cd", "copy A.TXT C:\\DEST"},
       "C:\\KEL"},
      {"directory of fewer than two characters",
       "copy,C:\\DEST\r\n",
       "A.TXT,C\r\n",
       {"erase kelcom.dat", "copy A.TXT C:\\DEST"},
       "C:\\KEL"},
      {"empty list", "copy,C:\\DEST\r\n", "\x1a", {"erase kelcom.dat"}, "C:\\KEL"},
      {"no list file", "copy,C:\\DEST\r\n", "", {"erase kelcom.dat"}, "C:\\KEL"},
      // The spaces after the last line end count as one more, empty, field.
      {"spaces after the last line end of both files",
       "copy,C:\\DEST\r\n   ",
       "A.TXT,C:\\SRC1\r\n  ",
       {"erase kelcom.dat", "cd\\SRC1", "copy A.TXT C:\\DEST", "copy  C:\\DEST"},
       "C:\\KEL"},
      // A redirection inside a value, or a line too long to run, drops only that step.
      {"values that cannot go into a command line",
       "copy,C:\\DEST\r\n",
       "A.TXT>OUT,C:\\SRC1," + std::string(130, 'X') + ",C:\\SRC2,B.TXT,C:\\SRC1\r\n",
       {"erase kelcom.dat", "cd\\SRC1", "cd\\SRC2", "cd\\SRC1", "copy B.TXT C:\\DEST"},
       "C:\\KEL"},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(KelcomRecordedLines, CopyReadsEveryPairOfALongList) {
  std::string list;
  Lines expected = {"erase kelcom.dat"};
  for (int n = 1; n <= 80; ++n) {
    std::string name = "F" + std::to_string(n) + ".TXT";
    list += name + ",C:\\SRC1\r\n";
    expected.push_back("cd\\SRC1");
    expected.push_back("copy " + name + " C:\\DEST");
  }
  run_case({"160 fields", "copy,C:\\DEST\r\n", list, expected, "C:\\KEL"});
}

TEST(KelcomRecordedLines, Zip) {
  const Case cases[] = {
      {"two files",
       "zip,NEW.ZIP\r\n",
       "A.TXT,C:\\SRC1,B.TXT,C:\\SRC2\r\n",
       {"erase kelcom.dat", "md\\kelstage", "cd\\SRC1", "copy A.TXT \\kelstage", "cd\\SRC2",
        "copy B.TXT \\kelstage", "pkzip NEW.ZIP *.*", "erase A.TXT", "erase B.TXT",
        "copy NEW.ZIP \\", "erase NEW.ZIP", "rd\\kelstage"},
       "C:\\KEL"},
      {"empty list",
       "zip,NEW.ZIP\r\n",
       "\x1a",
       {"erase kelcom.dat", "md\\kelstage", "pkzip NEW.ZIP *.*", "copy NEW.ZIP \\", "erase NEW.ZIP",
        "rd\\kelstage"},
       "C:\\KEL"},
      // Two empty fields: one from the empty line, one from the spaces after it.
      {"an empty line and spaces",
       "zip,NEW.ZIP\r\n",
       "\r\n  ",
       {"erase kelcom.dat", "md\\kelstage", "copy  \\kelstage", "pkzip NEW.ZIP *.*", "erase ",
        "copy NEW.ZIP \\", "erase NEW.ZIP", "rd\\kelstage"},
       "C:\\KEL"},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(KelcomRecordedLines, Add) {
  const Case cases[] = {
      {"directories with drives",
       "add,NEW.TXT,C:\\SRC1,OLD.ZIP,C:\\ARC\r\n",
       "",
       {"erase kelcom.dat", "chdir \\SRC1", "copy NEW.TXT \\ARC", "chdir \\ARC",
        "pkzip/a OLD.ZIP NEW.TXT"},
       "C:\\ARC"},
      {"fields 6 to 12 have no effect",
       "add,NEW.TXT,C:\\SRC1,OLD.ZIP,C:\\ARC,6,7,8,9,10,11,12\r\n",
       "",
       {"erase kelcom.dat", "chdir \\SRC1", "copy NEW.TXT \\ARC", "chdir \\ARC",
        "pkzip/a OLD.ZIP NEW.TXT"},
       "C:\\ARC"},
      {"directories of exactly two characters",
       "add,NEW.TXT,C:,OLD.ZIP,C:\r\n",
       "",
       {"erase kelcom.dat", "chdir ", "copy NEW.TXT ", "chdir ", "pkzip/a OLD.ZIP NEW.TXT"},
       "C:\\KEL"},
      // Too short to lose a drive: the entries are used whole.
      {"directories of fewer than two characters",
       "add,NEW.TXT,S,OLD.ZIP,A\r\n",
       "",
       {"erase kelcom.dat", "chdir S", "copy NEW.TXT A", "chdir A", "pkzip/a OLD.ZIP NEW.TXT"},
       "C:\\KEL"},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(KelcomRecordedLines, CommandWordsThatMatchNothing) {
  const Case cases[] = {
      {"upper case", "COPY,C:\\DEST\r\n", "A.TXT,C:\\SRC1\r\n", {"erase kelcom.dat"}, "C:\\KEL"},
      {"with a blank",
       "\"copy \",C:\\DEST\r\n",
       "A.TXT,C:\\SRC1\r\n",
       {"erase kelcom.dat"},
       "C:\\KEL"},
      {"unknown", "move,C:\\DEST\r\n", "A.TXT,C:\\SRC1\r\n", {"erase kelcom.dat"}, "C:\\KEL"},
      {"empty command file", "", "", {"erase kelcom.dat"}, "C:\\KEL"},
      {"only spaces after a line end", "\r\n   ", "", {"erase kelcom.dat"}, "C:\\KEL"},
  };
  for (const Case& c : cases) run_case(c);
}

// The name goes into the unpack list first, whether or not the file and archive exist.
TEST(KelcomRecordedLines, AddRecordsTheNameBeforeAnythingElse) {
  struct UnpackListCase {
    const char* name;
    const char* before;  // nullptr: no unpack list yet
    bool read_only;
    std::string after;
  };
  const UnpackListCase cases[] = {
      {"ending with a line end", "OLD.TXT\r\n", false, "OLD.TXT\r\nNEW.TXT\r\n"},
      {"ending with an end-of-text mark", "OLD.TXT\r\n\x1a", false, "OLD.TXT\r\nNEW.TXT\r\n"},
      {"missing", nullptr, false, "NEW.TXT\r\n"},
      // The write is dropped and the rest of the command still runs.
      {"read-only", "OLD.TXT\r\n", true, "OLD.TXT\r\n"},
  };
  for (const UnpackListCase& c : cases) {
    SCOPED_TRACE(c.name);
    KelcomMachine machine;
    machine.install_recording_interpreter();
    if (c.before) machine.write("\\KEL\\KELZIP.DAT", c.before);
    if (c.read_only) ::chmod(machine.host("\\KEL\\KELZIP.DAT").c_str(), 0444);
    machine.write("\\KEL\\KELCOM.DAT", "add,NEW.TXT,C:\\NOWHERE,OLD.ZIP,C:\\NOWHERE\r\n");

    ProcessOutput output = machine.run_kelcom(machine.recording_environment());

    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(machine.read("\\KEL\\KELZIP.DAT"), c.after);
    EXPECT_EQ(machine.recorded_lines(),
              (Lines{"erase kelcom.dat", "chdir \\NOWHERE", "copy NEW.TXT \\NOWHERE",
                     "chdir \\NOWHERE", "pkzip/a OLD.ZIP NEW.TXT"}));
  }
}

// The destination keeps its drive; the listed files come from the current drive.
TEST(KelcomRecordedLines, CopyToAnotherDrive) {
  KelcomMachine machine;
  std::string drive_d = machine.machine().mount('D');
  make_folder(drive_d + "/DEST");
  machine.make_directory("\\SRC1");
  machine.write("\\SRC1\\A.TXT", "a");
  machine.install_recording_interpreter();
  machine.write("\\KEL\\KELCOM.DAT", "copy,D:\\DEST\r\n");
  machine.write("\\KEL\\KELLIST.DAT", "A.TXT,D:\\SRC1\r\n");

  ProcessOutput output = machine.run_kelcom(machine.recording_environment());

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(machine.recorded_lines(),
            (Lines{"erase kelcom.dat", "cd\\SRC1", "copy A.TXT D:\\DEST"}));
  EXPECT_EQ(machine.current_directory(), "C:\\KEL");
  EXPECT_EQ(machine.machine().open()->current_directory('D').value(), "\\DEST");
  if (have_program("kelcmd")) {
    EXPECT_EQ(read_file(drive_d + "/DEST/A.TXT"), "a");
  }
}

TEST(KelcomRecordedLines, MissingCommandFileStillErases) {
  KelcomMachine machine;
  machine.install_recording_interpreter();

  ProcessOutput output = machine.run_kelcom(machine.recording_environment());

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(machine.recorded_lines(), Lines{"erase kelcom.dat"});
}

}  // namespace
}  // namespace kel::testing
