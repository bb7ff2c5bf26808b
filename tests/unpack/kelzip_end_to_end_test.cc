// The unpack program with the real interpreter and the real unpacker, on archives made by zip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/unpack/kelzip_machine.h"

namespace kel::testing {
namespace {

class KelzipEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!file_exists(program("kelcmd")) || !file_exists(program("pkunzip"))) {
      GTEST_SKIP() << "needs the interpreter and the unpacker";
    }
    if (!file_exists("/usr/bin/zip")) GTEST_SKIP() << "needs the zip tool";
    // Two files, packed by zip into C:\ARCS\GAME.ZIP.
    std::string source = kel.machine.folder() + "/source";
    make_folder(source);
    make_folder(kel.machine.drive_c() + "/ARCS");
    write_file(source + "/ONE.TXT", "one\r\n");
    write_file(source + "/TWO.TXT", "two\r\n");
    ProcessOutput zipped =
        run({"/usr/bin/zip", "-q", "-j", kel.machine.drive_c() + "/ARCS/GAME.ZIP",
             source + "/ONE.TXT", source + "/TWO.TXT"});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
  }

  ProcessOutput run_kelzip(const std::string& input = "") {
    return kel.run_kelzip(input, "C:\\COMMAND.COM");
  }

  KelzipMachine kel{""};
};

TEST_F(KelzipEndToEndTest, UnpacksAndListsTheFilesWritten) {
  for (const char* request :
       {"C:\\ARCS\\GAME.ZIP,\\GAMES\r\n", "C:\\ARCS\\GAME.ZIP\r\n\\GAMES\r\n"}) {
    SCOPED_TRACE(request);
    std::remove((kel.games() + "/ONE.TXT").c_str());
    std::remove((kel.games() + "/TWO.TXT").c_str());
    ASSERT_EQ(kel.machine.open()->change_directory("C:\\KEL"), DosError::none);
    write_file(kel.request(), request);

    ProcessOutput output = run_kelzip();

    EXPECT_EQ(output.status, 0) << output.out << output.err;
    EXPECT_EQ(read_file(kel.games() + "/ONE.TXT"), "one\r\n");
    EXPECT_EQ(read_file(kel.games() + "/TWO.TXT"), "two\r\n");
    EXPECT_EQ(read_file(kel.unpack_list()), "ONE.TXT\r\nTWO.TXT\r\n");
    EXPECT_FALSE(file_exists(kel.games() + "/KEL2ZIP.DAT"));
    EXPECT_EQ(kel.current(), "C:\\GAMES\n");
    EXPECT_EQ(read_file(kel.request()), request);
  }
}

// The question goes into the capture file and is answered from standard input; the file it
// names is listed all the same.
TEST_F(KelzipEndToEndTest, FileThatExistsAnsweredNoIsStillListed) {
  write_file(kel.games() + "/ONE.TXT", "mine\r\n");
  write_file(kel.request(), "C:\\ARCS\\GAME.ZIP,\\GAMES\r\n");

  ProcessOutput output = run_kelzip("n");

  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(read_file(kel.games() + "/ONE.TXT"), "mine\r\n");
  EXPECT_EQ(read_file(kel.games() + "/TWO.TXT"), "two\r\n");
  EXPECT_EQ(read_file(kel.unpack_list()), "ONE.TXT\r\nTWO.TXT\r\n");
  EXPECT_FALSE(file_exists(kel.games() + "/KEL2ZIP.DAT"));
}

}  // namespace
}  // namespace kel::testing
