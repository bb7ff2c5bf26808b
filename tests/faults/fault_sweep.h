// The fault sweep the fault tests share: a program run once for every call it makes with that
// call failed, each kind of fault in turn, and the checks that hold after every run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_injecting_platform.h"
#include "tests/support/temp_machine.h"

namespace kel::testing {

// One kind of fault a sweep injects.
struct FaultKind {
  const char* name;
  DosError error;
  bool short_write;          // a write that takes only part of its bytes, as a full disk does
  bool from_then_on;         // every call from the chosen one on fails
  std::optional<Call> only;  // the one kind of call it strikes; any kind when empty
};

const std::vector<FaultKind>& fault_kinds();

// What one run of a sweep gives the check.
struct FaultRun {
  const FaultKind* kind;
  std::uint64_t at;  // the call that failed
  bool struck;       // whether the run reached that call
  Call struck_call;  // the kind of call that met the fault
  int exit_code;
  std::string output;  // what went to standard output
};

// Runs a program on a fresh machine once for every call it makes, failing that call, for every
// kind of fault, until a run makes no call that the plan reaches. After each run, with injection
// off, the check looks at the machine. Gives the number of runs.
int sweep(const std::function<void(TempMachine&)>& setup,
          const std::function<int(Platform&)>& program,
          const std::function<void(TempMachine&, const FaultRun&)>& check);

// Checks that hold after every run: the machine's state file reads, and no temporary file of the
// state is left beside it.
void expect_machine_whole(const TempMachine& machine, const FaultRun& run);

// The failure report for a failure number stands in the output, for a run that ended with it
// (unless the fault itself was on writing it).
void expect_failure_report(const std::string& module, const FaultRun& run);

std::string describe(const FaultRun& run);

}  // namespace kel::testing
