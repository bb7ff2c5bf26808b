// Files made, renamed and removed through a handle on a directory, on the host machine (before
// and after its folders are watched), in memory and behind the fault plan: the same name rules as
// by path, and what is made through the handle seen by the next lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/fault_injecting_platform.h"
#include "tests/support/memory_platform.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

std::unique_ptr<DirectoryHandle> open_or_fail(Platform& platform, std::string_view path) {
  Result<std::unique_ptr<DirectoryHandle>> opened = platform.open_directory(path);
  EXPECT_TRUE(opened.ok()) << describe(opened.error());
  return opened ? std::move(*opened) : nullptr;
}

// Writes bytes into a new file made through the handle and closes it.
Status make_file(Platform& platform, DirectoryHandle& folder, std::string_view name,
                 const std::string& bytes) {
  Result<Handle> made = folder.create_new_file(name);
  if (!made) return made.error();
  Result<std::size_t> written = platform.write(*made, bytes.data(), bytes.size());
  Status closed = platform.close(*made);
  return written ? closed : written.error();
}

TEST(DirectoryHandle, KeepsTheNameRulesOnTheHostBeforeAndAfterFoldersAreWatched) {
  TempMachine machine;
  std::string out = machine.drive_c() + "/Out/";
  testing::make_folder(out + "Sub");
  testing::make_folder(machine.drive_c() + "/MANY");
  for (int i = 0; i < 300; ++i)
    testing::write_file(machine.drive_c() + "/MANY/f" + std::to_string(i), "");
  std::unique_ptr<HostPlatform> platform = machine.open();
  std::unique_ptr<DirectoryHandle> folder = open_or_fail(*platform, "\\out");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->dos(), "C:\\Out");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "scanned" : "watched");
    testing::write_file(out + "old.txt", "old");
    // A new name is made in upper case and seen by the resolver at once.
    ASSERT_EQ(make_file(*platform, *folder, "new.tmp", "new"), DosError::none);
    EXPECT_EQ(platform->resolve("\\OUT\\NEW.TMP")->host, out + "NEW.TMP");
    // An existing name is matched ignoring case, also one another process just made.
    EXPECT_EQ(folder->create_new_file("OLD.TXT").error(), DosError::already_exists);
    testing::write_file(out + "later.txt", "x");
    EXPECT_EQ(folder->create_new_file("LATER.TXT").error(), DosError::already_exists);
    // A rename onto an existing name replaces that file, spelt as it was.
    ASSERT_EQ(folder->rename_file("new.tmp", "Old.Txt"), DosError::none);
    EXPECT_EQ(testing::read_file(out + "old.txt"), "new");
    EXPECT_FALSE(testing::file_exists(out + "OLD.TXT"));
    EXPECT_FALSE(platform->resolve("\\OUT\\NEW.TMP")->exists);
    EXPECT_EQ(folder->rename_file("gone.tmp", "X.TXT"), DosError::file_not_found);
    EXPECT_EQ(folder->rename_file("old.txt", "SUB"), DosError::access_denied);
    EXPECT_EQ(folder->set_modified("OLD.TXT", 86400 * 400), DosError::none);
    struct stat info;
    ASSERT_EQ(::stat((out + "old.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 86400 * 400);
    EXPECT_EQ(folder->set_unix_mode("old.txt", 0444), DosError::none);
    EXPECT_EQ(folder->delete_file("OLD.TXT"), DosError::access_denied);  // read-only now
    EXPECT_EQ(folder->set_unix_mode("old.txt", 0644), DosError::none);
    EXPECT_EQ(folder->delete_file("OLD.TXT"), DosError::none);
    EXPECT_FALSE(platform->resolve("\\OUT\\OLD.TXT")->exists);
    EXPECT_EQ(folder->delete_file("later.txt"), DosError::none);
    // Names look for in a folder of many entries spend what scans may cost.
    for (int i = 0; round == 0 && i < 150; ++i) {
      EXPECT_TRUE(platform->resolve("\\MANY\\F" + std::to_string(i))->exists);
    }
  }
}

TEST(DirectoryHandle, RefusesPathsAndLinksThatLeadOutOfTheDrive) {
  TempMachine machine;
  testing::make_folder(machine.drive_c() + "/OUT");
  ASSERT_EQ(::symlink("/etc/passwd", (machine.drive_c() + "/OUT/PASSWD").c_str()), 0);
  std::unique_ptr<HostPlatform> platform = machine.open();
  EXPECT_EQ(platform->open_directory("\\NONE").error(), DosError::path_not_found);
  std::unique_ptr<DirectoryHandle> folder = open_or_fail(*platform, "\\OUT");
  ASSERT_TRUE(folder);
  for (const char* name : {"..\\X.TXT", "A\\B", "..", "A/B", ""}) {
    EXPECT_EQ(folder->create_new_file(name).error(), DosError::bad_name) << name;
  }
  EXPECT_EQ(folder->set_modified("passwd", 0), DosError::access_denied);
  EXPECT_EQ(folder->set_unix_mode("PASSWD", 0777), DosError::access_denied);
}

TEST(DirectoryHandle, WorksInMemoryAsByPath) {
  testing::MemoryPlatform platform;
  platform.put_directory("C:\\OUT");
  platform.put_file("C:\\OUT\\OLD.TXT", "old");
  std::unique_ptr<DirectoryHandle> folder = open_or_fail(platform, "\\out");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->dos(), "C:\\OUT");
  EXPECT_EQ(folder->create_new_file("old.txt").error(), DosError::already_exists);
  ASSERT_EQ(make_file(platform, *folder, "new.tmp", "new"), DosError::none);
  ASSERT_EQ(folder->rename_file("NEW.TMP", "old.txt"), DosError::none);
  EXPECT_EQ(platform.file("C:\\OUT\\OLD.TXT"), "new");
  EXPECT_FALSE(platform.file("C:\\OUT\\NEW.TMP"));
  EXPECT_EQ(folder->set_modified("OLD.TXT", 42), DosError::none);
  EXPECT_EQ(platform.file_info("\\OUT\\OLD.TXT")->modified, 42);
  EXPECT_EQ(folder->delete_file("old.txt"), DosError::none);
  EXPECT_EQ(folder->delete_file("old.txt"), DosError::file_not_found);
  EXPECT_EQ(folder->create_new_file("A\\B").error(), DosError::bad_name);
}

// The handle's calls are counted and struck as the calls by path that they stand for.
TEST(DirectoryHandle, IsCountedAndStruckAsTheCallsByPath) {
  testing::MemoryPlatform memory;
  memory.put_directory("C:\\OUT");
  FaultInjectingPlatform platform(memory);
  std::unique_ptr<DirectoryHandle> folder = open_or_fail(platform, "\\OUT");
  ASSERT_TRUE(folder);
  platform.set_plan({Call::create, false, 2, DosError::disk_full});
  ASSERT_EQ(make_file(platform, *folder, "A.TMP", "a"), DosError::none);
  EXPECT_EQ(folder->create_new_file("B.TMP").error(), DosError::disk_full);
  EXPECT_EQ(platform.calls(Call::create), 2u);
  platform.set_plan({Call::rename, false, 1, DosError::device_error});
  EXPECT_EQ(folder->rename_file("A.TMP", "A.TXT"), DosError::device_error);
  EXPECT_EQ(folder->rename_file("A.TMP", "A.TXT"), DosError::none);
  EXPECT_EQ(folder->set_modified("A.TXT", 1), DosError::none);
  EXPECT_EQ(folder->delete_file("A.TXT"), DosError::none);
  EXPECT_EQ(platform.calls(Call::rename), 2u);
  EXPECT_EQ(platform.calls(Call::change_attributes), 1u);
  EXPECT_EQ(platform.calls(Call::remove), 1u);
}

}  // namespace
}  // namespace kel
