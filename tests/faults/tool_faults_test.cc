// The archivers and the interpreter under a fault at every call they make: an archive old or new,
// no partial file unpacked, copies whole or none, no temporary left.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "archiver/pkunzip.h"
#include "archiver/pkzip.h"
#include "command/interpreter.h"
#include "tests/faults/fault_sweep.h"

namespace kel {
namespace {

using testing::FaultRun;
using testing::TempMachine;

const char* const kFirst = "first file\r\n";
const std::string kSecond(3000, 's');  // large enough to be deflated

bool zip_tools_present() {
  return testing::file_exists("/usr/bin/zip") && testing::file_exists("/usr/bin/unzip");
}

// The names of an archive's members, sorted, or nothing when it is not whole.
std::optional<std::vector<std::string>> members(const std::string& archive) {
  return testing::zip_member_names(archive);
}

// Nothing of a half-done write stays in the folder: no temporary file of the archivers (unless
// the machine refuses every kind of call from the fault on, deleting too).
void expect_no_temporary_files(const std::string& folder, const FaultRun& run) {
  if (run.kind->from_then_on && !run.kind->only) return;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.size() > 4 && name.substr(name.size() - 4) == ".TMP")
        << describe(run) << ": " << name;
  }
}

void put_work(TempMachine& machine) {
  std::string work = machine.drive_c() + "/WORK";
  testing::make_folder(work);
  testing::write_file(work + "/FIRST.TXT", kFirst);
  testing::write_file(work + "/SECOND.TXT", kSecond);
  testing::run({"/bin/sh", "-c", "cd '" + work + "' && /usr/bin/zip -q OLD.ZIP FIRST.TXT"});
  ASSERT_EQ(machine.open()->change_directory("\\WORK"), DosError::none);
}

class ToolFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zip_tools_present()) GTEST_SKIP() << "the Debian zip tools are not installed";
  }
};

TEST_F(ToolFaults, AnArchiveIsOldOrNewNeverHalfWritten) {
  const std::vector<std::string> old_members = {"FIRST.TXT"};
  const std::vector<std::string> new_members = {"FIRST.TXT", "SECOND.TXT"};
  int runs = testing::sweep(
      put_work,
      [](Platform& platform) {
        return run_pkzip(platform, {"pkzip", "OLD.ZIP", "*.TXT"});
      },
      [&](TempMachine& machine, const FaultRun& run) {
        std::string work = machine.drive_c() + "/WORK";
        auto found = members(work + "/OLD.ZIP");
        ASSERT_TRUE(found.has_value()) << describe(run);
        EXPECT_TRUE(*found == old_members || *found == new_members) << describe(run);
        if (run.exit_code == 0) {
          EXPECT_EQ(*found, new_members) << describe(run);
        }
        expect_no_temporary_files(work, run);
      });
  EXPECT_GT(runs, 20);
}

// A new archive, which pkzip writes itself, is there whole or not at all.
TEST_F(ToolFaults, ANewArchiveIsWholeOrNotThere) {
  const std::vector<std::string> all_members = {"FIRST.TXT", "SECOND.TXT"};
  int runs = testing::sweep(
      put_work,
      [](Platform& platform) {
        return run_pkzip(platform, {"pkzip", "NEW.ZIP", "*.TXT"});
      },
      [&](TempMachine& machine, const FaultRun& run) {
        std::string work = machine.drive_c() + "/WORK";
        if (testing::file_exists(work + "/NEW.ZIP")) {
          auto found = members(work + "/NEW.ZIP");
          ASSERT_TRUE(found.has_value()) << describe(run);
          EXPECT_EQ(*found, all_members) << describe(run);
        } else {
          EXPECT_NE(run.exit_code, 0) << describe(run);
        }
        expect_no_temporary_files(work, run);
      });
  EXPECT_GT(runs, 20);
}

TEST_F(ToolFaults, AFailedExtractionLeavesNoPartialFile) {
  int runs = testing::sweep(
      [](TempMachine& machine) {
        put_work(machine);
        std::string work = machine.drive_c() + "/WORK";
        testing::run({"/bin/sh", "-c", "cd '" + work + "' && /usr/bin/zip -q BOTH.ZIP *.TXT"});
        testing::make_folder(machine.drive_c() + "/OUT");
        EXPECT_EQ(machine.open()->change_directory("\\OUT"), DosError::none);
      },
      [](Platform& platform) {
        return run_pkunzip(platform, {"pkunzip", "\\WORK\\BOTH.ZIP"});
      },
      [&](TempMachine& machine, const FaultRun& run) {
        std::string out = machine.drive_c() + "/OUT";
        for (const auto& [name, bytes] :
             {std::pair<const char*, std::string>{"FIRST.TXT", kFirst}, {"SECOND.TXT", kSecond}}) {
          if (testing::file_exists(out + "/" + name)) {
            EXPECT_EQ(testing::read_file(out + "/" + name), bytes) << describe(run) << " " << name;
          } else {
            EXPECT_NE(run.exit_code, 0) << describe(run) << ": " << name << " missing";
          }
        }
        expect_no_temporary_files(out, run);
      });
  EXPECT_GT(runs, 20);
}

TEST_F(ToolFaults, TheInterpreterCopiesWholeFilesOrNone) {
  int runs = testing::sweep(
      [](TempMachine& machine) {
        put_work(machine);
        testing::make_folder(machine.drive_c() + "/DEST");
      },
      [](Platform& platform) { return run_interpreter(platform, {"/C copy *.TXT \\DEST"}); },
      [&](TempMachine& machine, const FaultRun& run) {
        std::string c = machine.drive_c();
        EXPECT_EQ(testing::read_file(c + "/WORK/FIRST.TXT"), kFirst) << describe(run);
        EXPECT_EQ(testing::read_file(c + "/WORK/SECOND.TXT"), kSecond) << describe(run);
        for (const auto& [name, bytes] :
             {std::pair<const char*, std::string>{"FIRST.TXT", kFirst}, {"SECOND.TXT", kSecond}}) {
          // A machine that refuses every call from the fault on cannot delete a half copy.
          bool refuses_all = run.kind->from_then_on && !run.kind->only;
          if (testing::file_exists(c + "/DEST/" + name) && !refuses_all) {
            EXPECT_TRUE(testing::read_file(c + "/DEST/" + name) == bytes) << describe(run);
          }
        }
        if (!run.struck) {
          EXPECT_EQ(run.exit_code, 0);
        }
      });
  EXPECT_GT(runs, 10);
}

// A copy onto files that are there replaces each whole or not at all: a fault at any moment
// leaves the old file, never a cut one or none.
TEST_F(ToolFaults, TheInterpreterReplacesAnExistingFileWholeOrNotAtAll) {
  const std::string old_first = "old first\r\n", old_second(500, 'o');
  int runs = testing::sweep(
      [&](TempMachine& machine) {
        put_work(machine);
        testing::make_folder(machine.drive_c() + "/DEST");
        testing::write_file(machine.drive_c() + "/DEST/FIRST.TXT", old_first);
        testing::write_file(machine.drive_c() + "/DEST/SECOND.TXT", old_second);
      },
      [](Platform& platform) { return run_interpreter(platform, {"/C copy *.TXT \\DEST"}); },
      [&](TempMachine& machine, const FaultRun& run) {
        std::string dest = machine.drive_c() + "/DEST/";
        for (const auto& [name, old_bytes, new_bytes] :
             {std::tuple<const char*, std::string, std::string>{"FIRST.TXT", old_first, kFirst},
              {"SECOND.TXT", old_second, kSecond}}) {
          ASSERT_TRUE(testing::file_exists(dest + name)) << describe(run) << ": " << name;
          std::string now = testing::read_file(dest + name);
          EXPECT_TRUE(now == old_bytes || now == new_bytes) << describe(run) << ": " << name;
        }
        expect_no_temporary_files(dest, run);
        if (!run.struck) {
          EXPECT_EQ(testing::read_file(dest + "SECOND.TXT"), kSecond);
          EXPECT_EQ(run.exit_code, 0);
        }
      });
  EXPECT_GT(runs, 10);
}

TEST_F(ToolFaults, TheInterpreterEndsEveryOtherCommandCleanly) {
  for (const char* line : {"md \\NEW", "rd \\WORK", "erase FIRST.TXT", "cd \\KEL", "dir",
                           "type FIRST.TXT", "echo hello > OUT.TXT"}) {
    testing::sweep(
        put_work,
        [&](Platform& platform) { return run_interpreter(platform, {std::string("/C ") + line}); },
        [&](TempMachine& machine, const FaultRun& run) {
          EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << line << ": " << describe(run);
          if (testing::file_exists(machine.drive_c() + "/WORK/SECOND.TXT")) {
            EXPECT_EQ(testing::read_file(machine.drive_c() + "/WORK/SECOND.TXT"), kSecond);
          }
        });
  }
}

}  // namespace
}  // namespace kel
