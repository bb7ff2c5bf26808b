// The operations on texts at their limits, and the failures' messages.
#include "shared/text.h"

#include <gtest/gtest.h>

#include "shared/failure.h"
#include "tests/shared/scripted_platform.h"

namespace kel::testing {
namespace {

TEST(Text, PartOfFollowsTheRulesForPositionAndLength) {
  struct Case {
    long first, length;
    const char* expected;
  } cases[] = {
      {1, 3, "abc"}, {2, 2, "bc"}, {4, 5, "de"}, {5, 1, "e"},
      {6, 1, ""},    {99, 0, ""},  {1, 0, ""},   {3, 1000, "cde"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(part_of("abcde", c.first, c.length), c.expected) << c.first << "," << c.length;
  }
  EXPECT_EQ(failure_of([] { part_of("abcde", 0, 1); }), failure::illegal_function_call);
  EXPECT_EQ(failure_of([] { part_of("abcde", 1, -1); }), failure::illegal_function_call);
  EXPECT_EQ(failure_of([] { part_of("", -5, 0); }), failure::illegal_function_call);
}

TEST(Text, JoinStopsAtTheLongestText) {
  std::string half(16383, 'a');
  EXPECT_EQ(join({"ab", "", "cd"}), "abcd");
  EXPECT_EQ(join({half, half, "x"}).size(), kMaxText);
  EXPECT_EQ(failure_of([&] { join({half, half, "xy"}); }), failure::illegal_function_call);
}

TEST(Text, WithoutDriveCutsTheDriveLetterAndColon) {
  EXPECT_EQ(without_drive("C:\\KEL"), "\\KEL");
  EXPECT_EQ(without_drive("D:\\"), "\\");
  EXPECT_EQ(without_drive("C:"), "");
  EXPECT_EQ(failure_of([] { without_drive("C"); }), failure::illegal_function_call);
  EXPECT_EQ(failure_of([] { without_drive(""); }), failure::illegal_function_call);
}

TEST(Failures, CarryTheMessagesOfTheTable) {
  struct Case {
    int number;
    const char* message;
  } cases[] = {
      {5, "Illegal function call"},    {7, "Out of memory"},
      {14, "Out of string space"},     {25, "Device fault"},
      {52, "Bad file name or number"}, {53, "File not found"},
      {54, "Bad file mode"},           {55, "File already open"},
      {57, "Device I/O error"},        {61, "Disk full"},
      {62, "Input past end of file"},  {64, "Bad file name"},
      {67, "Too many files"},          {68, "Device unavailable"},
      {70, "Permission denied"},       {71, "Disk not ready"},
      {72, "Disk-media error"},        {75, "Path/File access error"},
      {76, "Path not found"},
  };
  for (const Case& c : cases) {
    Failure failed(c.number);
    EXPECT_EQ(failed.number(), c.number);
    EXPECT_EQ(failed.message(), c.message);
  }
  EXPECT_EQ(string_space_corrupt().number(), 0);
  EXPECT_EQ(string_space_corrupt().message(), "String space corrupt");
  EXPECT_EQ(out_of_stack_space().message(), "Out of stack space");
}

}  // namespace
}  // namespace kel::testing
