// KELCOM with the real interpreter and archivers: what the commands leave on disk.
#include <gtest/gtest.h>

#include <string>

#include "tests/maintenance/kelcom_machine.h"

namespace kel::testing {
namespace {

// The archive's listing as the Debian unzip tool gives it.
std::string unzip_listing(const std::string& host_archive) {
  ProcessOutput listing = run({"/usr/bin/unzip", "-l", host_archive});
  EXPECT_EQ(listing.status, 0) << listing.out << listing.err;
  return listing.out;
}

class KelcomEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("kelcmd")) GTEST_SKIP() << "the interpreter is not built";
    machine.make_directory("\\SRC1");
    machine.make_directory("\\SRC2");
    machine.write("\\SRC1\\A.TXT", "first file\r\n");
    machine.write("\\SRC2\\B.TXT", "second file\r\n");
  }

  // The archiving commands need the archivers as well, and unzip to look into what they made.
  void need_archivers() {
    for (const char* name : {"pkzip", "pkunzip"}) {
      if (!have_program(name)) GTEST_SKIP() << name << " is not built";
    }
    if (!file_exists("/usr/bin/unzip")) GTEST_SKIP() << "unzip is not installed";
  }

  ProcessOutput run_kelcom() { return machine.run_kelcom({{"COMSPEC", "C:\\COMMAND.COM"}}, "n\r"); }

  KelcomMachine machine;
};

TEST_F(KelcomEndToEnd, CopyLeavesTheFilesInTheDestination) {
  machine.make_directory("\\DEST");
  machine.write("\\KEL\\KELCOM.DAT", "copy,C:\\DEST\r\n");
  machine.write("\\KEL\\KELLIST.DAT", "A.TXT,C:\\SRC1\r\nB.TXT,C:\\SRC2\r\n");

  ProcessOutput output = run_kelcom();

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(machine.read("\\DEST\\A.TXT"), "first file\r\n");
  EXPECT_EQ(machine.read("\\DEST\\B.TXT"), "second file\r\n");
  EXPECT_TRUE(machine.exists("\\SRC1\\A.TXT"));
  EXPECT_FALSE(machine.exists("\\KEL\\KELCOM.DAT"));
  EXPECT_EQ(machine.current_directory(), "C:\\KEL");
}

TEST_F(KelcomEndToEnd, ZipLeavesTheArchiveInTheRootAndNoStaging) {
  need_archivers();
  if (IsSkipped()) return;
  machine.write("\\KEL\\KELCOM.DAT", "zip,NEW.ZIP\r\n");
  machine.write("\\KEL\\KELLIST.DAT", "A.TXT,C:\\SRC1\r\nB.TXT,C:\\SRC2\r\n");

  ProcessOutput output = run_kelcom();

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  ASSERT_TRUE(machine.exists("\\NEW.ZIP")) << output.out;
  std::string listing = unzip_listing(machine.host("\\NEW.ZIP"));
  EXPECT_NE(listing.find("A.TXT"), std::string::npos) << listing;
  EXPECT_NE(listing.find("B.TXT"), std::string::npos) << listing;
  EXPECT_FALSE(machine.exists("\\KELSTAGE"));
  EXPECT_TRUE(machine.exists("\\SRC1\\A.TXT"));
  EXPECT_TRUE(machine.exists("\\SRC2\\B.TXT"));
  EXPECT_EQ(machine.current_directory(), "C:\\KEL");
}

TEST_F(KelcomEndToEnd, ZipPacksNothingWhenTheStagingDirectoryHoldsLeftovers) {
  need_archivers();
  if (IsSkipped()) return;
  machine.make_directory("\\KELSTAGE");
  machine.write("\\KELSTAGE\\OLD.TXT", "left from an earlier run\r\n");
  machine.write("\\KEL\\KELCOM.DAT", "zip,NEW.ZIP\r\n");
  machine.write("\\KEL\\KELLIST.DAT", "A.TXT,C:\\SRC1\r\n");

  ProcessOutput output = run_kelcom();

  EXPECT_EQ(output.status, 58) << output.out << output.err;
  EXPECT_NE(output.out.find("KELSTAGE holds files left"), std::string::npos) << output.out;
  EXPECT_FALSE(machine.exists("\\NEW.ZIP"));
  EXPECT_FALSE(machine.exists("\\KELSTAGE\\A.TXT"));
  EXPECT_EQ(machine.read("\\KELSTAGE\\OLD.TXT"), "left from an earlier run\r\n");
  EXPECT_FALSE(machine.exists("\\KEL\\KELCOM.DAT"));
}

TEST_F(KelcomEndToEnd, AddPutsTheFileIntoTheArchiveAndItsNameIntoTheUnpackList) {
  need_archivers();
  if (IsSkipped()) return;
  if (!file_exists("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  // One unpack list as the unpack program writes it, one ending with an end-of-text mark.
  for (const std::string& unpack_list : {std::string("B.TXT\r\n"), std::string("B.TXT\r\n\x1a")}) {
    SCOPED_TRACE(unpack_list.size());
    KelcomMachine fresh;
    fresh.make_directory("\\SRC1");
    fresh.make_directory("\\ARC");
    fresh.write("\\SRC1\\A.TXT", "first file\r\n");
    fresh.write("\\ARC\\B.TXT", "second file\r\n");
    ProcessOutput made =
        run({"/bin/sh", "-c", "cd '" + fresh.host("\\ARC") + "' && zip -q OLD.ZIP B.TXT"});
    ASSERT_EQ(made.status, 0) << made.err;
    fresh.write("\\KEL\\KELZIP.DAT", unpack_list);
    fresh.write("\\KEL\\KELCOM.DAT", "add,A.TXT,C:\\SRC1,OLD.ZIP,C:\\ARC\r\n");

    ProcessOutput output = fresh.run_kelcom({{"COMSPEC", "C:\\COMMAND.COM"}}, "n\r");

    EXPECT_EQ(output.status, 0) << output.out << output.err;
    std::string listing = unzip_listing(fresh.host("\\ARC\\OLD.ZIP"));
    EXPECT_NE(listing.find("A.TXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("B.TXT"), std::string::npos) << listing;
    EXPECT_EQ(fresh.read("\\KEL\\KELZIP.DAT"), "B.TXT\r\nA.TXT\r\n");
    EXPECT_TRUE(fresh.exists("\\SRC1\\A.TXT"));
    EXPECT_TRUE(fresh.exists("\\ARC\\A.TXT"));
    EXPECT_EQ(fresh.current_directory(), "C:\\ARC");
  }
}

}  // namespace
}  // namespace kel::testing
