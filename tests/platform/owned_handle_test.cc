// Handles held by their owner: closed once however the owner goes, a failed last close seen by
// the caller who asks; and the handle road of giving a file its details, handed on and struck by
// the fault plan as the changes by name are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/owned_handle.h"
#include "tests/support/fault_injecting_platform.h"
#include "tests/support/memory_platform.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

OwnedHandle new_file(FaultInjectingPlatform& platform, std::string_view path) {
  Result<Handle> made = platform.create_new_file(path);
  EXPECT_TRUE(made.ok());
  return OwnedHandle(platform, made ? *made : -1);
}

TEST(OwnedHandle, ClosesOnceWhateverBecomesOfItsOwner) {
  testing::MemoryPlatform memory;
  FaultInjectingPlatform platform(memory);
  {
    OwnedHandle first = new_file(platform, "C:\\A.TXT");
    OwnedHandle moved = std::move(first);
    // NOLINTNEXTLINE(bugprone-use-after-move): what a moved-from owner holds is the point
    EXPECT_FALSE(first.held());
    OwnedHandle second = new_file(platform, "C:\\B.TXT");
    second = std::move(moved);  // B.TXT's handle closes here
    EXPECT_EQ(platform.calls(Call::close), 1u);
    EXPECT_TRUE(second.held());
  }
  EXPECT_EQ(platform.calls(Call::close), 2u);
  // Taken from an opening that failed, nothing is held and nothing closed.
  EXPECT_FALSE(owned(platform, platform.open_file("C:\\NONE.TXT", Access::read)).ok());
  EXPECT_EQ(platform.calls(Call::close), 2u);
}

TEST(OwnedHandle, ShowsTheCallerAFailedLastClose) {
  testing::MemoryPlatform memory;
  FaultInjectingPlatform platform(memory);
  OwnedHandle file = new_file(platform, "C:\\A.TXT");
  platform.set_plan({Call::close, false, 1, DosError::write_fault});
  EXPECT_EQ(file.close(), DosError::write_fault);
  EXPECT_FALSE(file.held());
  EXPECT_EQ(file.close(), DosError::none);  // nothing left to close
  EXPECT_EQ(platform.calls(Call::close), 1u);
}

TEST(OwnedHandle, DetailsByHandleAreHandedOnAndStruckAsChangesByName) {
  testing::TempMachine machine;
  std::unique_ptr<HostPlatform> host = machine.open();
  FaultInjectingPlatform platform(*host);
  OwnedHandle file = new_file(platform, "C:\\A.TXT");
  EXPECT_TRUE(platform.set_file_details(file.get(), 1000000000, 0640));
  platform.set_plan({Call::change_attributes, false, 2, DosError::access_denied});
  EXPECT_FALSE(platform.set_file_details(file.get(), 2000000000, std::nullopt));
  EXPECT_EQ(platform.calls(Call::change_attributes), 2u);
  struct stat info;
  ASSERT_EQ(::stat((machine.drive_c() + "/A.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000000);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace kel
