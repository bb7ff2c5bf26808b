// Files made, renamed and removed through a handle on a directory, on the host machine (before
// and after its folders are watched), in memory and behind the fault plan: the same name rules as
// by path, and what is made through the handle seen by the next lookup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "base/owned_fd.h"
#include "platform/dos_path.h"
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

// A file made through the handle is swapped with the one it replaces: the name, spelt as it was,
// holds the new file and the made name the old one. Where no plain file stands under the name
// (none, a link, another's folder) nothing is swapped and the caller renames.
TEST(DirectoryHandle, SwapsAMadeFileWithTheOneItReplaces) {
  TempMachine machine;
  std::string out = machine.drive_c() + "/OUT/";
  testing::make_folder(out + "Sub");
  testing::write_file(out + "read.me", "old");
  testing::write_file(machine.drive_c() + "/TARGET.TXT", "outside the folder");
  ASSERT_EQ(::symlink("../TARGET.TXT", (out + "LINK.TXT").c_str()), 0);
  std::unique_ptr<HostPlatform> platform = machine.open();
  std::unique_ptr<DirectoryHandle> folder = open_or_fail(*platform, "\\OUT");
  ASSERT_TRUE(folder);
  ASSERT_EQ(make_file(*platform, *folder, "T.TMP", "new"), DosError::none);
  Result<std::optional<std::string>> swapped = folder->swap_files("T.TMP", "READ.ME");
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->value_or(""), "read.me");
  EXPECT_EQ(testing::read_file(out + "read.me"), "new");
  EXPECT_EQ(testing::read_file(out + "T.TMP"), "old");
  EXPECT_FALSE(testing::file_exists(out + "READ.ME"));
  for (std::string_view name : {"NONE.TXT", "LINK.TXT", "SUB"}) {
    SCOPED_TRACE(name);
    swapped = folder->swap_files("T.TMP", name);
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(*swapped);
  }
  EXPECT_EQ(testing::read_file(machine.drive_c() + "/TARGET.TXT"), "outside the folder");
  EXPECT_EQ(folder->swap_files("..", "READ.ME").error(), DosError::bad_name);
}

// A file no one else holds is opened again to be written over as a new one: cut to the size
// asked for, with a new file's permission bits. One that another name or another open file
// holds, one with attributes of its own, a link or a folder is not, and stays as it was.
TEST(DirectoryHandle, OpensAFileAgainToWriteOverOnlyWhereNoOneElseHoldsIt) {
  TempMachine machine;
  std::string out = machine.drive_c() + "/OUT/";
  testing::make_folder(out + "SUB");
  std::unique_ptr<HostPlatform> platform = machine.open();
  std::unique_ptr<DirectoryHandle> folder = open_or_fail(*platform, "\\OUT");
  ASSERT_TRUE(folder);
  mode_t mask = ::umask(022);
  ::umask(mask);
  testing::write_file(out + "OLD.TMP", "the old file's bytes");
  ASSERT_EQ(::chmod((out + "OLD.TMP").c_str(), 0700), 0);
  Result<std::optional<Handle>> reopened = folder->reopen_file("old.tmp", 3, std::nullopt);
  ASSERT_TRUE(reopened && *reopened);
  ASSERT_EQ(*platform->write(**reopened, "new", 3), 3u);
  ASSERT_EQ(platform->close(**reopened), DosError::none);
  EXPECT_EQ(testing::read_file(out + "OLD.TMP"), "new");
  struct stat info;
  ASSERT_EQ(::stat((out + "OLD.TMP").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);

  struct Held {
    const char* why;
    std::function<void(const std::string&)> hold;
  };
  OwnedFd reader;
  std::vector<Held> held = {
      {"another name",
       [](const std::string& path) { ::link(path.c_str(), (path + ".2").c_str()); }},
      {"an open file",
       [&](const std::string& path) { reader.reset(::open(path.c_str(), O_RDONLY)); }},
      {"attributes of its own",
       [](const std::string& path) {
         ASSERT_EQ(::setxattr(path.c_str(), "user.kept", "1", 1, 0), 0) << "no user attributes";
       }},
  };
  for (const Held& one : held) {
    SCOPED_TRACE(one.why);
    testing::write_file(out + "HELD.TMP", "kept");
    one.hold(out + "HELD.TMP");
    reopened = folder->reopen_file("HELD.TMP", 1, 0600);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(*reopened);
    EXPECT_EQ(testing::read_file(out + "HELD.TMP"), "kept");
    reader.reset();
    ::unlink((out + "HELD.TMP").c_str());
    ::unlink((out + "HELD.TMP.2").c_str());
  }
  testing::write_file(out + "TARGET.TXT", "kept");
  ASSERT_EQ(::symlink("TARGET.TXT", (out + "LINK.TMP").c_str()), 0);
  for (std::string_view name : {"LINK.TMP", "SUB", "NONE.TMP"}) {
    SCOPED_TRACE(name);
    reopened = folder->reopen_file(name, 1, std::nullopt);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(*reopened);
  }
  EXPECT_EQ(testing::read_file(out + "TARGET.TXT"), "kept");
  EXPECT_EQ(folder->reopen_file("..", 1, std::nullopt).error(), DosError::bad_name);
}

// A file is the same as a new one would be only with the very bytes, time and permission bits,
// of one link and no attributes of its own; it is named as it is spelt.
TEST(DirectoryHandle, TellsAFileThatIsAsANewOneWouldBe) {
  TempMachine machine;
  std::string out = machine.drive_c() + "/OUT/";
  testing::make_folder(out + "SUB");
  std::unique_ptr<HostPlatform> platform = machine.open();
  std::unique_ptr<DirectoryHandle> folder = open_or_fail(*platform, "\\OUT");
  ASSERT_TRUE(folder);
  const std::int64_t when = 86400 * 400;
  auto stamp = [](const std::string& path, std::int64_t time) {
    struct timespec times[2] = {{static_cast<time_t>(time), 0}, {static_cast<time_t>(time), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  auto place = [&](const std::string& bytes, mode_t mode) {
    testing::write_file(out + "same.txt", bytes);
    ::chmod((out + "same.txt").c_str(), mode);
    stamp(out + "same.txt", when);
  };
  place("the bytes", 0640);
  Result<std::optional<std::string>> same = folder->same_file("SAME.TXT", "the bytes", when, 0640);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->value_or(""), "same.txt");
  struct Case {
    const char* why;
    std::function<void()> change;
  };
  std::vector<Case> cases = {
      {"a byte", [&] { place("the bytez", 0640); }},
      {"the size", [&] { place("the bytes!", 0640); }},
      {"the time", [&] { stamp(out + "same.txt", when + 2); }},
      {"the permission bits", [&] { ::chmod((out + "same.txt").c_str(), 0600); }},
      {"another name", [&] { ::link((out + "same.txt").c_str(), (out + "SUB/LINK").c_str()); }},
      {"attributes of its own",
       [&] { ASSERT_EQ(::setxattr((out + "same.txt").c_str(), "user.kept", "1", 1, 0), 0); }},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.why);
    place("the bytes", 0640);
    one.change();
    same = folder->same_file("SAME.TXT", "the bytes", when, 0640);
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    ::unlink((out + "SUB/LINK").c_str());
  }
  for (std::string_view name : {"NONE.TXT", "SUB"}) {
    same = folder->same_file(name, "", when, std::nullopt);
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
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

std::vector<std::string> names_in(Platform& platform, std::string_view directory) {
  std::vector<std::string> names;
  Result<std::vector<DirEntry>> entries = platform.list_directory(directory, "*.*");
  EXPECT_TRUE(entries.ok());
  if (entries) {
    for (const DirEntry& entry : *entries) names.push_back(dos_upper(entry.name));
  }
  return names;
}

// A file made with no name is seen nowhere until it is named, and goes if it is closed first; a
// name already there in any case is refused. The default handle makes none, and its callers make
// temporaries instead.
TEST(DirectoryHandle, MakesFilesWithNoNameThatAppearOnlyOnceNamed) {
  TempMachine machine;
  testing::make_folder(machine.drive_c() + "/OUT");
  testing::write_file(machine.drive_c() + "/OUT/Old.txt", "old");
  std::unique_ptr<HostPlatform> host = machine.open();
  testing::MemoryPlatform memory;
  memory.put_directory("C:\\OUT");
  memory.put_file("C:\\OUT\\OLD.TXT", "old");
  for (Platform* platform : {static_cast<Platform*>(host.get()), static_cast<Platform*>(&memory)}) {
    SCOPED_TRACE(platform == host.get() ? "host" : "memory");
    std::unique_ptr<DirectoryHandle> folder = open_or_fail(*platform, "\\OUT");
    ASSERT_TRUE(folder);
    std::vector<std::string> before{"OLD.TXT"};
    Result<std::optional<Handle>> made = folder->create_unnamed_file();
    ASSERT_TRUE(made.ok() && made->has_value());
    ASSERT_EQ(*platform->write(**made, "new", 3), 3u);
    EXPECT_EQ(names_in(*platform, "\\OUT"), before);
    EXPECT_EQ(folder->name_unnamed_file(**made, "old.TXT"), DosError::already_exists);
    EXPECT_EQ(folder->name_unnamed_file(**made, "a\\b"), DosError::bad_name);
    EXPECT_EQ(folder->name_unnamed_file(**made, "new.txt"), DosError::none);
    EXPECT_EQ(platform->close(**made), DosError::none);
    EXPECT_EQ(names_in(*platform, "\\OUT"), (std::vector<std::string>{"NEW.TXT", "OLD.TXT"}));
    Result<Handle> reading = platform->open_file("\\OUT\\NEW.TXT", Access::read);
    ASSERT_TRUE(reading.ok());
    char bytes[8] = {};
    EXPECT_EQ(*platform->read(*reading, bytes, sizeof bytes), 3u);
    EXPECT_EQ(std::string(bytes), "new");
    EXPECT_EQ(platform->close(*reading), DosError::none);

    Result<std::optional<Handle>> dropped = folder->create_unnamed_file();
    ASSERT_TRUE(dropped.ok() && dropped->has_value());
    ASSERT_EQ(*platform->write(**dropped, "gone", 4), 4u);
    EXPECT_EQ(platform->close(**dropped), DosError::none);
    EXPECT_EQ(names_in(*platform, "\\OUT"), (std::vector<std::string>{"NEW.TXT", "OLD.TXT"}));
  }
  EXPECT_EQ(testing::read_file(machine.drive_c() + "/OUT/NEW.TXT"), "new");

  // The default handle: none made.
  Result<std::unique_ptr<DirectoryHandle>> by_path = open_path_directory(*host, "\\OUT");
  ASSERT_TRUE(by_path.ok());
  Result<std::optional<Handle>> none = (*by_path)->create_unnamed_file();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  // Behind the fault plan, making one counts as a file made and naming it as a rename.
  FaultInjectingPlatform faults(memory);
  std::unique_ptr<DirectoryHandle> folder = open_or_fail(faults, "\\OUT");
  ASSERT_TRUE(folder);
  faults.set_plan({Call::create, false, 1, DosError::disk_full});
  EXPECT_EQ(folder->create_unnamed_file().error(), DosError::disk_full);
  faults.set_plan({Call::rename, false, 1, DosError::device_error});
  Result<std::optional<Handle>> made = folder->create_unnamed_file();
  ASSERT_TRUE(made.ok() && made->has_value());
  EXPECT_EQ(folder->name_unnamed_file(**made, "C.TXT"), DosError::device_error);
  EXPECT_EQ(faults.close(**made), DosError::none);
  EXPECT_FALSE(memory.file("C:\\OUT\\C.TXT"));
}

}  // namespace
}  // namespace kel
