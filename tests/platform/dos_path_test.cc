// DOS paths taken apart and put together: drives and parts, "." and "..", and wildcards matched
// on name and extension apart.
#include <gtest/gtest.h>

#include "platform/dos_path.h"

namespace kel {
namespace {

TEST(DosPath, SplitsDriveAndParts) {
  struct Case {
    const char* path;
    std::optional<char> drive;
    bool absolute;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"C:\\KEL\\KELZIP.DAT", 'C', true, {"KEL", "KELZIP.DAT"}},
      {"d:games", 'D', false, {"games"}},
      {"\\", std::nullopt, true, {}},
      {"", std::nullopt, false, {}},
      {"C:", 'C', false, {}},
      {"..\\a/b\\\\c\\", std::nullopt, false, {"..", "a", "b", "c"}},
      {"1:\\x", std::nullopt, false, {"1:", "x"}},
  };
  for (const Case& c : cases) {
    DosPathParts parts = split_dos_path(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.absolute, c.absolute) << c.path;
    EXPECT_EQ(parts.parts, c.parts) << c.path;
  }
}

TEST(DosPath, CombinesDotsAndRefusesClimbingAboveTheRoot) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(*combine_dos_parts({"KEL"}, {"..", "GAMES", ".", "X"}), (Parts{"GAMES", "X"}));
  EXPECT_EQ(*combine_dos_parts({"A", "B"}, {"..", ".."}), Parts{});
  EXPECT_EQ(combine_dos_parts({"A"}, {"..", ".."}).error(), DosError::bad_name);
  EXPECT_EQ(combine_dos_parts({}, {"..."}).error(), DosError::bad_name);
  for (const char* bad : {"A*B", "A?", "X<Y", "X>Y", "X|Y", "A\"B", "A:B", "A;B", "A+B", "A=B",
                          "A[B", "A]B", "A,B", "A\tB"}) {
    EXPECT_EQ(combine_dos_parts({}, {bad}).error(), DosError::bad_name) << bad;
  }
  EXPECT_TRUE(combine_dos_parts({}, {"long name.with.dots"}).ok());
}

TEST(DosPath, MatchesWildcardsOnNameAndExtensionApart) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "KELZIP.DAT", true},   {"*.*", "README", true},       {"*", "A.B", true},
      {"*.DAT", "kelzip.dat", true}, {"*.DAT", "KELZIP.DA", false}, {"KEL*.*", "KELCOM.DAT", true},
      {"KEL*.*", "XKEL.DAT", false}, {"?.Z", "A.Z", true},          {"??.Z", "A.Z", true},
      {"?.Z", "AB.Z", false},        {"FOO", "FOO", true},          {"FOO", "FOO.TXT", false},
      {"*.TXT", "A.B.TXT", true},    {"A*C.*", "ABBC.X", true},     {"A*C.*", "ABBD.X", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

}  // namespace
}  // namespace kel
