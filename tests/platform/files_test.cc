// Files and directories of a real temporary machine through the host platform: refusals in DOS
// terms, a full disk, renames within a drive, times, modes and the read-only mark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(machine.drive_c() + "/KEL/DATA.TXT", "hello");
    testing::write_file(machine.drive_c() + "/KEL/LOCKED.TXT", "keep");
    ::chmod((machine.drive_c() + "/KEL/LOCKED.TXT").c_str(), 0444);
    testing::make_folder(machine.drive_c() + "/KEL/SUB");
    platform = machine.open();
    ASSERT_EQ(platform->change_directory("C:\\KEL"), DosError::none);
  }

  std::string read_all(std::string_view path) {
    Result<Handle> handle = platform->open_file(path, Access::read);
    EXPECT_TRUE(handle.ok()) << path;
    std::string text;
    char buffer[64];
    while (true) {
      Result<std::size_t> got = platform->read(*handle, buffer, sizeof buffer);
      if (!got.ok() || *got == 0) break;
      text.append(buffer, *got);
    }
    EXPECT_EQ(platform->close(*handle), DosError::none);
    return text;
  }

  TempMachine machine;
  std::unique_ptr<HostPlatform> platform;
};

TEST_F(Files, ReportsRefusalsInDosTerms) {
  EXPECT_EQ(platform->open_file("MISSING.TXT", Access::read).error(), DosError::file_not_found);
  EXPECT_EQ(platform->open_file("\\NODIR\\X.TXT", Access::read).error(), DosError::path_not_found);
  EXPECT_EQ(platform->open_file("LOCKED.TXT", Access::write).error(), DosError::access_denied);
  EXPECT_EQ(platform->open_file("LOCKED.TXT", Access::read_write).error(), DosError::access_denied);
  EXPECT_TRUE(platform->open_file("LOCKED.TXT", Access::read).ok());
  EXPECT_EQ(platform->create_file("LOCKED.TXT").error(), DosError::access_denied);
  EXPECT_EQ(platform->open_file("SUB", Access::read).error(), DosError::access_denied);
  EXPECT_EQ(platform->create_file("SUB").error(), DosError::access_denied);
  EXPECT_EQ(platform->open_file("Q:\\X.TXT", Access::read).error(), DosError::invalid_drive);
  EXPECT_EQ(platform->create_new_file("DATA.TXT").error(), DosError::already_exists);
  EXPECT_EQ(platform->delete_file("LOCKED.TXT"), DosError::access_denied);
  EXPECT_EQ(platform->delete_file("MISSING.TXT"), DosError::file_not_found);
  EXPECT_EQ(testing::read_file(machine.drive_c() + "/KEL/LOCKED.TXT"), "keep");
}

// A directory is renamed whole, in one step, and never onto a name that is there already, into
// itself, onto another drive or away from a drive's root.
TEST_F(Files, RenamesADirectoryWhole) {
  testing::write_file(machine.drive_c() + "/KEL/SUB/IN.TXT", "in");
  testing::make_folder(machine.drive_c() + "/KEL/EMPTY");
  machine.mount('D');
  ASSERT_EQ(platform->reload_state(), DosError::none);
  EXPECT_EQ(platform->rename_directory("SUB", "EMPTY"), DosError::already_exists);
  EXPECT_EQ(platform->rename_directory("SUB", "DATA.TXT"), DosError::already_exists);
  EXPECT_EQ(platform->rename_directory("SUB", "SUB\\DEEPER"), DosError::access_denied);
  EXPECT_EQ(platform->rename_directory("SUB", "D:\\SUB"), DosError::not_same_device);
  EXPECT_EQ(platform->rename_directory("C:\\", "\\ROOT"), DosError::access_denied);
  EXPECT_EQ(platform->rename_directory("DATA.TXT", "OTHER"), DosError::path_not_found);
  EXPECT_EQ(platform->rename_directory("NONE", "OTHER"), DosError::path_not_found);
  EXPECT_EQ(testing::read_file(machine.drive_c() + "/KEL/SUB/IN.TXT"), "in");

  ASSERT_EQ(platform->rename_directory("SUB", "\\MOVED"), DosError::none);
  EXPECT_EQ(testing::read_file(machine.drive_c() + "/MOVED/IN.TXT"), "in");
  EXPECT_FALSE(testing::file_exists(machine.drive_c() + "/KEL/SUB"));
}

TEST_F(Files, CreatesCutsSeeksAndTruncates) {
  Result<Handle> out = platform->create_file("new.txt");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*platform->write(*out, "abcdef", 6), 6u);
  EXPECT_EQ(*platform->seek(*out, 3, Whence::begin), 3u);
  EXPECT_EQ(platform->truncate(*out), DosError::none);
  EXPECT_EQ(platform->close(*out), DosError::none);
  EXPECT_EQ(testing::read_file(machine.drive_c() + "/KEL/NEW.TXT"), "abc");
  EXPECT_EQ(read_all("New.Txt"), "abc");

  Result<Handle> again = platform->create_file("DATA.TXT");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(platform->close(*again), DosError::none);
  EXPECT_EQ(read_all("DATA.TXT"), "");
}

TEST_F(Files, ShowsAFullDiskAsAShortWrite) {
  // /dev/full takes nothing: the write comes back short, as the DOS write service gives it.
  int device = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  Result<std::size_t> written = platform->write(device, "abc", 3);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, 0u);
  EXPECT_EQ(platform->close(device), DosError::none);
}

// A folder small and one of many thousand names (listed on several threads) list alike: every
// name once, in name order, with its own details; links marked, a dangling link left out.
TEST_F(Files, ListingsSayWhatEachNameIs) {
  for (int count : {5, 9000}) {
    SCOPED_TRACE(count);
    const std::string folder = machine.drive_c() + "/L" + std::to_string(count);
    testing::make_folder(folder);
    for (int i = 0; i < count; ++i) {
      testing::write_file(folder + "/F" + std::to_string(i) + ".TXT", std::string(i % 300, 'x'));
    }
    testing::make_folder(folder + "/SUB");
    ASSERT_EQ(::symlink("F1.TXT", (folder + "/LINK.TXT").c_str()), 0);
    ASSERT_EQ(::symlink("NONE.TXT", (folder + "/DANGLING.TXT").c_str()), 0);

    Result<std::vector<DirEntry>> all =
        platform->list_directory("\\L" + std::to_string(count), "*.*");
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), static_cast<std::size_t>(count) + 2);
    EXPECT_TRUE(std::is_sorted(all->begin(), all->end(), [](const DirEntry& a, const DirEntry& b) {
      return a.name < b.name;
    }));
    std::map<std::string, DirEntry> by_name;
    for (const DirEntry& entry : *all) by_name[entry.name] = entry;
    EXPECT_EQ(by_name.size(), all->size());
    for (int i = 0; i < count; ++i) {
      const DirEntry& entry = by_name["F" + std::to_string(i) + ".TXT"];
      EXPECT_EQ(entry.info.size, static_cast<std::uint64_t>(i % 300)) << entry.name;
      EXPECT_FALSE(entry.is_link || entry.info.is_directory) << entry.name;
    }
    EXPECT_TRUE(by_name["SUB"].info.is_directory);
    EXPECT_TRUE(by_name["LINK.TXT"].is_link);
    EXPECT_EQ(by_name["LINK.TXT"].info.size, 1u) << "the details are of the file it leads to";
    EXPECT_EQ(by_name.count("DANGLING.TXT"), 0u);
  }
}

TEST_F(Files, MakesListsAndRemovesDirectories) {
  EXPECT_EQ(platform->make_directory("\\kelstage"), DosError::none);
  EXPECT_TRUE(testing::file_exists(machine.drive_c() + "/KELSTAGE"));
  EXPECT_EQ(platform->make_directory("\\KELSTAGE"), DosError::already_exists);
  testing::write_file(machine.drive_c() + "/KELSTAGE/A.DAT", "1");
  testing::write_file(machine.drive_c() + "/KELSTAGE/b.txt", "2");
  testing::write_file(machine.drive_c() + "/KELSTAGE/C.DAT", "3");

  Result<std::vector<DirEntry>> all = platform->list_directory("\\KELSTAGE", "*.*");
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].name, "A.DAT");
  Result<std::vector<DirEntry>> dat = platform->list_directory("\\kelstage", "*.dat");
  ASSERT_TRUE(dat.ok());
  EXPECT_EQ(dat->size(), 2u);
  EXPECT_EQ(platform->list_directory("\\NONE", "*.*").error(), DosError::path_not_found);

  EXPECT_EQ(platform->remove_directory("\\KELSTAGE"), DosError::directory_not_empty);
  ASSERT_EQ(platform->change_directory("\\KELSTAGE"), DosError::none);
  for (const char* name : {"A.DAT", "B.TXT", "C.DAT"})
    EXPECT_EQ(platform->delete_file(name), DosError::none);
  EXPECT_EQ(platform->remove_directory("\\KELSTAGE"), DosError::current_directory);
  ASSERT_EQ(platform->change_directory("\\KEL"), DosError::none);
  EXPECT_EQ(platform->remove_directory("\\KELSTAGE"), DosError::none);
  EXPECT_EQ(platform->remove_directory("\\KELSTAGE"), DosError::path_not_found);
  EXPECT_EQ(platform->remove_directory("\\"), DosError::access_denied);
}

TEST_F(Files, RenamesWithinADriveOnly) {
  std::string drive_d = machine.mount('D');
  ASSERT_EQ(platform->reload_state(), DosError::none);
  EXPECT_EQ(platform->rename_file("DATA.TXT", "moved.txt"), DosError::none);
  EXPECT_EQ(testing::read_file(machine.drive_c() + "/KEL/MOVED.TXT"), "hello");
  EXPECT_EQ(platform->rename_file("MOVED.TXT", "D:\\X.TXT"), DosError::not_same_device);
  EXPECT_EQ(platform->rename_file("NONE.TXT", "Y.TXT"), DosError::file_not_found);
}

TEST_F(Files, KeepsTimesModesAndTheReadOnlyMark) {
  EXPECT_EQ(platform->set_modified("DATA.TXT", 1000000000), DosError::none);
  EXPECT_EQ(platform->set_unix_mode("DATA.TXT", 0755), DosError::none);
  Result<FileInfo> info = platform->file_info("data.txt");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->modified, 1000000000);
  EXPECT_EQ(info->unix_mode, 0755u);
  EXPECT_EQ(info->size, 5u);
  EXPECT_FALSE(info->read_only);
  EXPECT_EQ(platform->set_read_only("DATA.TXT", true), DosError::none);
  EXPECT_TRUE(platform->file_info("DATA.TXT")->read_only);
  EXPECT_EQ(platform->open_file("DATA.TXT", Access::write).error(), DosError::access_denied);
  EXPECT_EQ(platform->set_read_only("DATA.TXT", false), DosError::none);
  EXPECT_TRUE(platform->open_file("DATA.TXT", Access::write).ok());
}

}  // namespace
}  // namespace kel
