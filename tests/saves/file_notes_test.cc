// The notes of a program's tree, its folders listed side by side: every file at every depth to
// the deepest noted once, the suite's temporaries passed over, and a folder that cannot be read
// failing the whole.
#include "saves/file_notes.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/forwarding_platform.h"
#include "tests/support/memory_platform.h"

namespace kel::testing {
namespace {

// A folder that cannot be read, among the many that can.
class UnreadableFolder : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  Result<std::vector<DirEntry>> list_directory(std::string_view directory,
                                               std::string_view pattern) override {
    if (directory == "C:\\PLAY\\D17\\SUB") return Error(DosError::access_denied);
    return ForwardingPlatform::list_directory(directory, pattern);
  }
};

TEST(FileNotes, AWideTreeIsNotedWholeToItsDeepestFolder) {
  MemoryPlatform memory;
  memory.put_directory("C:\\PLAY");
  memory.put_file("C:\\PLAY\\GAME.EXE", "game");
  std::set<std::string> expected = {"GAME.EXE"};
  for (int i = 0; i < 40; ++i) {
    std::string folder = "D" + std::to_string(i);
    memory.put_directory("C:\\PLAY\\" + folder);
    memory.put_directory("C:\\PLAY\\" + folder + "\\SUB");
    memory.put_file("C:\\PLAY\\" + folder + "\\A.DAT", std::string(i, 'a'));
    memory.put_file("C:\\PLAY\\" + folder + "\\SUB\\B.DAT", "b");
    memory.put_file("C:\\PLAY\\" + folder + "\\SUB\\PKUZ1.TMP", "a temporary");
    expected.insert(folder + "\\A.DAT");
    expected.insert(folder + "\\SUB\\B.DAT");
  }
  // Sixteen folders below the directory are noted, and nothing deeper.
  std::string deep = "C:\\PLAY";
  std::string relative;
  for (int depth = 1; depth <= 17; ++depth) {
    std::string part = "L" + std::to_string(depth);
    deep += "\\" + part;
    relative += (relative.empty() ? "" : "\\") + part;
    memory.put_directory(deep);
    memory.put_file(deep + "\\F.DAT", "f");
    if (depth <= 16) expected.insert(relative + "\\F.DAT");
  }

  Result<saves::FileNotes> notes = saves::note_files(memory, "C:\\PLAY", INT64_MAX);
  ASSERT_TRUE(notes) << describe(notes.error());
  std::set<std::string> noted;
  for (const auto& [key, note] : *notes) {
    EXPECT_EQ(key, saves::note_key(note.name));
    noted.insert(note.name);
  }
  EXPECT_EQ(noted, expected);
  EXPECT_EQ(notes->at("D7\\A.DAT").size, 7u);

  UnreadableFolder unreadable(memory);
  Result<saves::FileNotes> failed = saves::note_files(unreadable, "C:\\PLAY", INT64_MAX);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), DosError::access_denied);
}

}  // namespace
}  // namespace kel::testing
