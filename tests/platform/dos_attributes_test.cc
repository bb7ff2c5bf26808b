// The archive, hidden and system attributes of a real temporary machine through the host
// platform: kept in the file's extended attribute, the archive one turned on again by a write,
// and a link, a device, another user's file and a disk without extended attributes left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/host_attributes.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

using testing::TempMachine;

constexpr std::int64_t kLongAgo = 1000000000;

bool same(const DosAttributes& a, const DosAttributes& b) {
  return a.archive == b.archive && a.hidden == b.hidden && a.system == b.system;
}

class DosAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(host("DATA.TXT"), "hello");
    testing::make_folder(host("SUB"));
    platform = machine.open();
    ASSERT_EQ(platform->change_directory("C:\\KEL"), DosError::none);
  }

  std::string host(const std::string& name) const { return machine.drive_c() + "/KEL/" + name; }

  // The record on the host, or "" when the file has none.
  std::string record(const std::string& name) const {
    char buffer[256];
    ssize_t got = ::lgetxattr(host(name).c_str(), kDosAttributesName, buffer, sizeof buffer);
    return got < 0 ? "" : std::string(buffer, static_cast<std::size_t>(got));
  }

  DosAttributes attributes(std::string_view path) {
    Result<DosAttributes> found = platform->dos_attributes(path);
    EXPECT_TRUE(found.ok()) << path;
    return found ? *found : DosAttributes{};
  }

  TempMachine machine;
  std::unique_ptr<HostPlatform> platform;
};

TEST_F(DosAttributesTest, KeepsHiddenAndSystemWithTheFileAndNothingWhenCleared) {
  EXPECT_TRUE(same(attributes("DATA.TXT"), {true, false, false}));
  EXPECT_TRUE(same(attributes("SUB"), {false, false, false}));
  ASSERT_EQ(platform->set_dos_attributes("data.txt", {std::nullopt, true, true}), DosError::none);
  EXPECT_TRUE(same(attributes("DATA.TXT"), {true, true, true}));
  EXPECT_EQ(record("DATA.TXT"), "hidden system");
  // They stay with the file under its new name, and with its bytes and mode.
  ASSERT_EQ(platform->rename_file("DATA.TXT", "MOVED.TXT"), DosError::none);
  EXPECT_TRUE(same(attributes("MOVED.TXT"), {true, true, true}));
  ASSERT_EQ(platform->set_read_only("MOVED.TXT", true), DosError::none);
  ASSERT_EQ(platform->set_dos_attributes("MOVED.TXT", {std::nullopt, false, std::nullopt}),
            DosError::none);
  EXPECT_TRUE(same(attributes("MOVED.TXT"), {true, false, true}));
  EXPECT_TRUE(platform->file_info("MOVED.TXT")->read_only);
  EXPECT_EQ(testing::read_file(host("MOVED.TXT")), "hello");
  // A file with nothing to keep has no record left, as a new one has none.
  ASSERT_EQ(platform->set_dos_attributes("MOVED.TXT", {true, false, false}), DosError::none);
  EXPECT_EQ(record("MOVED.TXT"), "");
  // A directory keeps its archive attribute as it is set, whatever is made in it.
  ASSERT_EQ(platform->set_dos_attributes("SUB", {true, true, std::nullopt}), DosError::none);
  testing::write_file(host("SUB/NEW.TXT"), "n");
  EXPECT_TRUE(same(attributes("SUB"), {true, true, false}));
}

TEST_F(DosAttributesTest, AWriteTurnsTheArchiveAttributeBackOn) {
  ASSERT_EQ(platform->set_modified("DATA.TXT", kLongAgo), DosError::none);
  ASSERT_EQ(platform->set_dos_attributes("DATA.TXT", {false, std::nullopt, std::nullopt}),
            DosError::none);
  EXPECT_FALSE(attributes("DATA.TXT").archive);
  // Reading it, or changing its other attributes, is no write.
  testing::read_file(host("DATA.TXT"));
  ASSERT_EQ(platform->set_dos_attributes("DATA.TXT", {std::nullopt, true, std::nullopt}),
            DosError::none);
  ASSERT_EQ(platform->set_read_only("DATA.TXT", true), DosError::none);
  ASSERT_EQ(platform->set_read_only("DATA.TXT", false), DosError::none);
  EXPECT_TRUE(same(attributes("DATA.TXT"), {false, true, false}));
  Result<Handle> file = platform->open_file("DATA.TXT", Access::write);
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(*platform->write(*file, "x", 1), 1u);
  ASSERT_EQ(platform->close(*file), DosError::none);
  EXPECT_TRUE(same(attributes("DATA.TXT"), {true, true, false}));
  // A file given another time by hand counts as written too.
  ASSERT_EQ(platform->set_dos_attributes("DATA.TXT", {false, std::nullopt, std::nullopt}),
            DosError::none);
  ASSERT_EQ(platform->set_modified("DATA.TXT", kLongAgo), DosError::none);
  EXPECT_TRUE(attributes("DATA.TXT").archive);
}

TEST_F(DosAttributesTest, ALinkIsNotFollowed) {
  ASSERT_EQ(::symlink("DATA.TXT", host("LINK.TXT").c_str()), 0);
  ASSERT_EQ(platform->set_dos_attributes("DATA.TXT", {std::nullopt, true, std::nullopt}),
            DosError::none);
  // The link shows none of its target's, and changes none of them.
  EXPECT_TRUE(same(attributes("LINK.TXT"), {true, false, false}));
  Status refused = platform->set_dos_attributes("LINK.TXT", {false, false, true});
  EXPECT_EQ(refused, DosError::access_denied);
  EXPECT_NE(refused.message().find("C:\\KEL\\LINK.TXT"), std::string::npos) << refused.message();
  EXPECT_EQ(record("DATA.TXT"), "hidden");
}

TEST_F(DosAttributesTest, RefusesWhatIsNoFileOfTheUsers) {
  EXPECT_EQ(platform->dos_attributes("NONE.TXT").error(), DosError::file_not_found);
  EXPECT_EQ(platform->set_dos_attributes("NONE.TXT", {}), DosError::file_not_found);
  EXPECT_EQ(platform->set_dos_attributes("\\NODIR\\X.TXT", {}), DosError::path_not_found);
  EXPECT_EQ(platform->dos_attributes("NUL").error(), DosError::access_denied);
  EXPECT_EQ(platform->set_dos_attributes("NUL", {std::nullopt, true, std::nullopt}),
            DosError::access_denied);
  EXPECT_EQ(platform->set_dos_attributes("C:\\", {std::nullopt, true, std::nullopt}),
            DosError::access_denied);
  // Only the superuser can give a file away, to show that another user's is left alone.
  if (::geteuid() != 0) GTEST_SKIP() << "not run by the superuser";
  ASSERT_EQ(::chown(host("DATA.TXT").c_str(), ::geteuid() + 1000, static_cast<gid_t>(-1)), 0);
  Status refused = platform->set_dos_attributes("DATA.TXT", {std::nullopt, true, std::nullopt});
  EXPECT_EQ(refused, DosError::access_denied);
  EXPECT_NE(refused.message().find("another user's"), std::string::npos) << refused.message();
  EXPECT_EQ(record("DATA.TXT"), "");
}

// The host's process files are one disk that keeps no extended attributes: shown, a file there
// has its archive attribute alone; a change that leaves nothing to keep goes through, any other
// is refused, naming the file.
TEST(DosAttributesWithoutExtendedAttributes, ShowsArchiveAloneAndRefusesTheRest) {
  const std::string file = "/proc/self/comm";
  Result<DosAttributes> shown = host_dos_attributes(file, "C:\\COMM");
  ASSERT_TRUE(shown.ok()) << shown.error().message();
  EXPECT_TRUE(same(*shown, {true, false, false}));
  EXPECT_EQ(set_host_dos_attributes(file, "C:\\COMM", {true, false, false}), DosError::none);
  for (DosAttributeChange change : {DosAttributeChange{std::nullopt, true, std::nullopt},
                                    DosAttributeChange{std::nullopt, std::nullopt, true},
                                    DosAttributeChange{false, std::nullopt, std::nullopt}}) {
    Status refused = set_host_dos_attributes(file, "C:\\COMM", change);
    EXPECT_EQ(refused, DosError::access_denied);
    EXPECT_NE(refused.message().find("C:\\COMM: its disk keeps no extended attributes"),
              std::string::npos)
        << refused.message();
  }
}

// The host lets only a writer of a file change its extended attributes, and the superuser is
// always one: an ordinary owner of a read-only file is shown to take them all the same, in a
// child process that becomes one.
TEST_F(DosAttributesTest, AnOrdinaryOwnerChangesThemOnAReadOnlyFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "not run by the superuser, who can become another user";
  constexpr uid_t kOwner = 65534;
  std::string file = host("DATA.TXT");
  ASSERT_EQ(::chown(file.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  for (const std::string& folder : {machine.folder(), machine.drive_c(), host("")}) {
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kOwner) != 0 || ::setuid(kOwner) != 0) ::_exit(2);
    // Without the superuser's rights the host refuses the attribute to a read-only file.
    if (::lsetxattr(file.c_str(), "user.probe", "x", 1, 0) == 0 || errno != EACCES) ::_exit(3);
    Status set = set_host_dos_attributes(file, "C:\\KEL\\DATA.TXT", {false, true, std::nullopt});
    ::_exit(set == DosError::none ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same(attributes("DATA.TXT"), {false, true, false}));
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
}

}  // namespace
}  // namespace kel
