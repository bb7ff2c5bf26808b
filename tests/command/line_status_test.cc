// The record of command lines and their statuses, from which the suite's caller learns how each
// line ended: a line is recorded whole, and a record that cannot take it is named, not lost.
#include <gtest/gtest.h>

#include "command/line_status.h"
#include "tests/command/command_machine.h"
#include "tests/support/fault_injecting_platform.h"

namespace kel::testing {
namespace {

const std::string kRecord = "C:\\KEL\\KELEXIT.DAT";

// The machine, with the environment that names the record.
class RecordingPlatform : public FaultInjectingPlatform {
 public:
  using FaultInjectingPlatform::FaultInjectingPlatform;
  std::vector<std::string> environment() override {
    return {std::string(kLineStatusVariable) + "=" + kRecord};
  }
};

TEST(LineStatus, EveryFailureOfTheRecordIsNamedWithTheRecord) {
  struct Case {
    const char* what;
    FaultPlan plan;
    DosError expected;
  };
  const Case cases[] = {
      {"no fault", {}, DosError::none},
      {"cannot open", {Call::open, false, 1, DosError::access_denied}, DosError::access_denied},
      {"full disk", {Call::write, false, 1, DosError::disk_full, false, true}, DosError::disk_full},
      {"write refused", {Call::write, false, 1, DosError::write_fault}, DosError::write_fault},
      {"close refused", {Call::close, false, 1, DosError::device_error}, DosError::device_error},
  };
  for (const Case& each : cases) {
    CommandMachine machine;
    std::unique_ptr<HostPlatform> host = machine.machine().open();
    RecordingPlatform platform(*host);
    platform.set_plan(each.plan);
    Status recorded = record_line_status(platform, " echo hi", 3);
    EXPECT_EQ(recorded.code(), each.expected) << each.what;
    if (each.expected == DosError::none) {
      EXPECT_EQ(machine.read("\\KEL\\KELEXIT.DAT"), "3 echo hi\r\n");
    } else {
      EXPECT_EQ(recorded.subject(), kRecord) << each.what;
    }
  }
}

TEST(LineStatus, TheInterpreterSaysWhenTheOutcomeCannotBeRecordedAndKeepsTheLinesStatus) {
  CommandMachine machine;
  machine.make_directory("\\KEL\\KELEXIT.DAT");  // a folder where the record should be
  ProcessOutput ran = run({program("kelcmd"), "/C echo hi"}, "", {{"KEL_STATUS_FILE", kRecord}});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "hi\r\n");
  EXPECT_NE(ran.err.find("The outcome of the line cannot be recorded: " + kRecord),
            std::string::npos)
      << ran.err;
}

}  // namespace
}  // namespace kel::testing
