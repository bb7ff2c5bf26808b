// Writing the numbered text files: anew and appended, lines with CR LF, the wrong number or
// mode, refused transfers and a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "shared/failure.h"
#include "shared/text_files.h"
#include "tests/shared/scripted_platform.h"
#include "tests/support/temp_machine.h"

namespace kel::testing {
namespace {

class Writing : public ::testing::Test {
 protected:
  std::string host(const std::string& name) { return machine_.drive_c() + "/" + name; }

  TempMachine machine_;
  std::unique_ptr<HostPlatform> host_ = machine_.open();
  ScriptedPlatform platform_{*host_};
  TextFiles files_{platform_};
};

TEST_F(Writing, WriteAnewCutsOldContentAtTheFirstWriteOut) {
  write_file(host("T.DAT"), std::string(2000, 'o'));
  files_.open_text_file("T.DAT", 1, FileMode::write_anew);
  files_.write_line(1, std::string(300, 'n'));
  EXPECT_EQ(read_file(host("T.DAT")).size(), 2000u) << "nothing is cut before the buffer goes out";
  files_.write_line(1, std::string(300, 'n'));  // 604 bytes: one buffer goes out
  std::string line = std::string(300, 'n') + "\r\n";
  EXPECT_EQ(read_file(host("T.DAT")), (line + line).substr(0, 512));
  files_.close_all_files();
  EXPECT_EQ(read_file(host("T.DAT")), line + line);
  EXPECT_EQ(platform_.file_writes.load(), 2);
  EXPECT_FALSE(files_.any_open());
}

TEST_F(Writing, WriteAnewWithoutWritingLeavesAnEmptyFile) {
  write_file(host("T.DAT"), "old content\r\n");
  files_.open_text_file("T.DAT", 1, FileMode::write_anew);
  files_.close_all_files();
  EXPECT_EQ(read_file(host("T.DAT")), "");
}

TEST_F(Writing, LinesGoOutWholeWithCrLf) {
  std::string long_text(kMaxText, 'L');
  files_.open_text_file("NEW.DAT", 1, FileMode::write_anew);
  files_.write_line(1, "");
  files_.write_line(1, "a, \"b\"");
  files_.write_line(1, long_text);
  files_.close_all_files();
  EXPECT_EQ(read_file(host("NEW.DAT")), "\r\na, \"b\"\r\n" + long_text + "\r\n");
}

TEST_F(Writing, AppendOverwritesTheMarkInTheLastBytes) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"a\r\n\x1a", "a\r\nnew\r\n"},
      {"a\r\n", "a\r\nnew\r\n"},
      {"", "new\r\n"},
      {"a\x1a\x1a\x1a", "anew\r\n"},
      // Only the last 128 bytes are looked at.
      {"\x1a" + std::string(128, 'x'), "\x1a" + std::string(128, 'x') + "new\r\n"},
      {"\x1a" + std::string(127, 'x'), "new\r\n" + std::string(123, 'x')},
  };
  for (const Case& c : cases) {
    write_file(host("T.DAT"), c.before);
    files_.open_text_file("T.DAT", 2, FileMode::append);
    files_.write_line(2, "new");
    files_.close_all_files();
    EXPECT_EQ(read_file(host("T.DAT")), c.after) << c.before.size();
  }
}

TEST_F(Writing, AppendToAMissingFileCreatesIt) {
  files_.open_text_file("KEL\\LIST.DAT", 2, FileMode::append);
  files_.write_line(2, "one");
  files_.write_line(2, "two");
  files_.close_all_files();
  EXPECT_EQ(read_file(machine_.drive_c() + "/KEL/LIST.DAT"), "one\r\ntwo\r\n");
}

TEST_F(Writing, AnOpenFileStaysWhereItWasOpened) {
  files_.open_text_file("T.DAT", 1, FileMode::write_anew);
  ASSERT_EQ(platform_.change_directory("\\KEL"), DosError::none);
  files_.open_text_file("T.DAT", 2, FileMode::write_anew);  // another file: \KEL\T.DAT
  files_.write_line(1, "root");
  files_.write_line(2, "kel");
  files_.close_all_files();
  EXPECT_EQ(read_file(host("T.DAT")), "root\r\n");
  EXPECT_EQ(read_file(host("KEL/T.DAT")), "kel\r\n");
}

TEST_F(Writing, OperationsOnTheWrongNumberOrMode) {
  write_file(host("R.DAT"), "x\r\n");
  files_.open_text_file("R.DAT", 1, FileMode::read);
  files_.open_text_file("W.DAT", 2, FileMode::write_anew);
  files_.open_text_file("A.DAT", 3, FileMode::append);
  struct Case {
    const char* what;
    std::function<void()> action;
    int failure;
  } cases[] = {
      {"eof on a free number", [&] { files_.end_of_file(4); }, 52},
      {"field on a free number", [&] { files_.read_field(4); }, 52},
      {"line on number 0", [&] { files_.read_line(0); }, 52},
      {"write on number 256", [&] { files_.write_line(256, "x"); }, 52},
      {"eof on a written file", [&] { files_.end_of_file(2); }, 54},
      {"eof on an appended file", [&] { files_.end_of_file(3); }, 54},
      {"field from a written file", [&] { files_.read_field(2); }, 62},
      {"line from an appended file", [&] { files_.read_line(3); }, 62},
      {"write to a read file", [&] { files_.write_line(1, "x"); }, 54},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(c.action), c.failure) << c.what;
  EXPECT_EQ(files_.read_line(1), "x") << "the files stay usable";
}

TEST_F(Writing, RefusedTransfersKeepTheFileOpen) {
  struct Case {
    DosError refusal;
    int failure;
  } cases[] = {
      {DosError::sharing_violation, 70}, {DosError::lock_violation, 70},
      {DosError::access_denied, 75},     {DosError::write_protected, 70},
      {DosError::not_ready, 71},         {DosError::bad_media, 72},
      {DosError::write_fault, 25},       {DosError::device_error, 57},
  };
  write_file(host("R.DAT"), "x\r\n");
  for (const Case& c : cases) {
    files_.open_text_file("R.DAT", 1, FileMode::read);
    platform_.read_refusal = c.refusal;
    EXPECT_EQ(failure_of([&] { files_.read_line(1); }), c.failure);
    platform_.read_refusal.reset();
    EXPECT_EQ(files_.read_line(1), "x");

    files_.open_text_file("W.DAT", 2, FileMode::write_anew);
    platform_.write_refusal = c.refusal;
    EXPECT_EQ(failure_of([&] { files_.write_line(2, std::string(600, 'w')); }), c.failure);
    platform_.write_refusal.reset();
    EXPECT_TRUE(files_.any_open());
    // Refused again while closing: the file is closed all the same.
    platform_.write_refusal = c.refusal;
    EXPECT_EQ(failure_of([&] { files_.close_all_files(); }), c.failure);
    platform_.write_refusal.reset();
    EXPECT_FALSE(files_.any_open());
  }
}

// A file-size limit makes the host's disk full for the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  struct rlimit saved_;
  sighandler_t previous_;
};

TEST_F(Writing, AFullDiskClosesTheFileAndFreesItsNumber) {
  {
    FileSizeLimit limit(700);
    files_.open_text_file("FULL.DAT", 1, FileMode::write_anew);
    files_.write_line(1, std::string(510, 'a'));  // 512 bytes go out whole
    EXPECT_EQ(failure_of([&] { files_.write_line(1, std::string(510, 'b')); }), 61);
    EXPECT_FALSE(files_.any_open());

    files_.open_text_file("LATE.DAT", 1, FileMode::write_anew);
    files_.write_line(1, std::string(800, 'c'));  // 700 bytes fit in the first buffer out...
    files_.open_text_file("SMALL.DAT", 2, FileMode::write_anew);
    files_.write_line(2, "fits");
    EXPECT_EQ(failure_of([&] { files_.close_all_files(); }), 61);  // ...the rest does not
    EXPECT_FALSE(files_.any_open());
  }
  EXPECT_EQ(read_file(host("FULL.DAT")).size(), 700u);
  EXPECT_EQ(read_file(host("SMALL.DAT")), "fits\r\n") << "the other files are closed whole";
}

}  // namespace
}  // namespace kel::testing
