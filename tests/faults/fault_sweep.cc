// The kinds of fault, the sweep's loop over a fault-injecting machine, and the checks after a run.
#include "tests/faults/fault_sweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/machine_state.h"
#include "shared/failure.h"
#include "tests/shared/scripted_platform.h"

namespace kel::testing {

const std::vector<FaultKind>& fault_kinds() {
  static const std::vector<FaultKind> kinds = {
      {"disk full", DosError::disk_full, true, false},
      {"device error", DosError::device_error, false, false},
      {"access denied", DosError::access_denied, false, false},
      {"not found", DosError::file_not_found, false, false},
      {"no memory to start", DosError::out_of_memory, false, false},
      {"device error from then on", DosError::device_error, false, true},
      // A disk that fills up for good: every write from then on, and only writes, comes short.
      {"disk full from then on", DosError::disk_full, true, true, Call::write},
  };
  return kinds;
}

std::string describe(const FaultRun& run) {
  return std::string(run.kind->name) + " at call " + std::to_string(run.at) + ", exit " +
         std::to_string(run.exit_code);
}

int sweep(const std::function<void(TempMachine&)>& setup,
          const std::function<int(Platform&)>& program,
          const std::function<void(TempMachine&, const FaultRun&)>& check) {
  int runs = 0;
  for (const FaultKind& kind : fault_kinds()) {
    for (std::uint64_t at = 1;; ++at) {
      TempMachine machine;
      setup(machine);
      std::unique_ptr<HostPlatform> host = machine.open();
      ScriptedPlatform terminal(*host);  // standard input and output redirected, output kept
      FaultInjectingPlatform faults(terminal);
      FaultPlan plan;
      plan.any_kind = !kind.only;
      plan.kind = kind.only.value_or(Call::open);
      plan.at = at;
      plan.error = kind.error;
      plan.short_write = kind.short_write;
      plan.from_then_on = kind.from_then_on;
      faults.set_plan(plan);
      int exit_code = program(faults);
      faults.stop_injecting();
      FaultRun run{&kind,          at, faults.faults() > 0, faults.first_fault(), exit_code,
                   terminal.output};
      ++runs;
      expect_machine_whole(machine, run);
      check(machine, run);
      if (!run.struck || ::testing::Test::HasFatalFailure() || at > 2000) break;
    }
  }
  std::printf("[ sweep    ] %d runs, each failing one call\n", runs);
  return runs;
}

void expect_machine_whole(const TempMachine& machine, const FaultRun& run) {
  Result<MachineState> state = MachineStore(machine.folder()).load();
  EXPECT_TRUE(state) << describe(run) << state.error().message();
  for (const auto& entry : std::filesystem::directory_iterator(machine.folder())) {
    EXPECT_EQ(entry.path().filename().string().rfind("state.tmp", 0), std::string::npos)
        << describe(run) << ": " << entry.path();
  }
}

void expect_failure_report(const std::string& module, const FaultRun& run) {
  if (run.kind->from_then_on || run.struck_call == Call::write) return;
  std::string message(failure_message(run.exit_code));
  EXPECT_FALSE(message.empty()) << describe(run);
  std::string expected = "\r\n" + message + " in ";
  if (module == "KELCOM") expected += "line 0 of ";
  expected += "module " + module;
  EXPECT_NE(run.output.find(expected), std::string::npos) << describe(run) << "\n" << run.output;
}

}  // namespace kel::testing
