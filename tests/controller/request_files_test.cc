// The request files' fields read back by the suite's own field reader, the values no field can
// carry refused, and directories with drive told.
#include <gtest/gtest.h>

#include "controller/request_files.h"
#include "shared/text_files.h"
#include "tests/support/temp_machine.h"

namespace kel {
namespace {

// Every value a field can carry comes back unchanged through the suite's own field reader.
TEST(RequestFiles, FieldsReadBackAsWritten) {
  const std::vector<std::string> values = {
      "C:\\GAMES",
      "pkunzip -o X.ZIP",
      "a,b",
      "  leading",
      "trailing  ",
      "\tleading tab",
      "trailing tab\t",
      "",
      "   ",
      "one, two ,three",
      "x",
      "C:",
      "\\",
      "*.*",
      std::string(200, 'n'),
  };
  testing::TempMachine machine;
  std::unique_ptr<HostPlatform> platform = machine.open();
  ASSERT_EQ(platform->change_directory("\\KEL"), DosError::none);
  // Two layouts: a field per line, and all fields on one line.
  std::vector<std::vector<std::string>> per_line, one_line(1);
  for (const std::string& value : values) {
    per_line.push_back({value});
    one_line[0].push_back(value);
  }
  for (const auto& layout : {per_line, one_line}) {
    testing::write_file(machine.drive_c() + "/KEL/FIELDS.DAT", format_exchange_file(layout));
    TextFiles files(*platform);
    files.open_text_file("fields.dat", 1, FileMode::read);
    for (const std::string& value : values) EXPECT_EQ(files.read_field(1), value);
    EXPECT_TRUE(files.end_of_file(1));
    files.close_all_files();
  }
}

TEST(RequestFiles, RefusesValuesNoFieldCanCarry) {
  for (const std::string& value :
       {std::string("say \"hi\""), std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3),
        std::string("a\x1a"
                    "b")}) {
    EXPECT_FALSE(format_field(value).has_value()) << value;
    EXPECT_TRUE(field_fits(value).failed()) << value;
  }
}

TEST(RequestFiles, KnowsADirectoryWithDrive) {
  for (const char* good : {"C:", "C:\\", "d:\\games\\old"})
    EXPECT_TRUE(is_directory_with_drive(good));
  for (const char* bad : {"", "C", "\\GAMES", "GAMES", "C:GAMES", "1:\\X"}) {
    EXPECT_FALSE(is_directory_with_drive(bad)) << bad;
  }
}

}  // namespace
}  // namespace kel
