// The fault plan under several threads at once, as the archivers' workers make their calls: every
// call is counted once and the plan strikes exactly the calls it names.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/fault_injecting_platform.h"
#include "tests/support/memory_platform.h"

namespace kel {
namespace {

constexpr int kThreads = 8;
constexpr int kReadsEach = 400;
constexpr std::uint64_t kAllReads = kThreads * kReadsEach;

struct PlanCase {
  const char* name;
  FaultPlan plan;
  std::uint64_t failed;  // calls that are to fail
};

TEST(FaultPlanThreads, EveryCallIsCountedOnceAndOnlyThePlannedOnesFail) {
  const PlanCase cases[] = {
      {"one read", {Call::read, false, 1000, DosError::device_error, false, false}, 1},
      {"from then on", {Call::read, false, kAllReads - 500, DosError::disk_full, true, false}, 501},
      {"any kind", {Call::open, true, 2000, DosError::access_denied, false, false}, 1},
      {"another kind", {Call::write, false, 1, DosError::device_error, true, false}, 0},
  };
  for (const PlanCase& test : cases) {
    SCOPED_TRACE(test.name);
    testing::MemoryPlatform memory;
    memory.put_file("C:\\DATA.BIN", std::string(64, 'd'));
    FaultInjectingPlatform faults(memory);
    std::vector<Handle> handles;
    for (int i = 0; i < kThreads; ++i)
      handles.push_back(*faults.open_file("DATA.BIN", Access::read));
    faults.reset_counts();
    faults.set_plan(test.plan);

    std::atomic<std::uint64_t> failed = 0;
    std::vector<std::thread> threads;
    for (Handle handle : handles) {
      threads.emplace_back([&faults, &failed, handle] {
        char byte;
        for (int i = 0; i < kReadsEach; ++i) {
          if (!faults.seek(handle, 0, Whence::begin)) ++failed;
          if (!faults.read(handle, &byte, 1)) ++failed;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(faults.calls(Call::read), kAllReads);
    EXPECT_EQ(faults.all_calls(), 2 * kAllReads);
    EXPECT_EQ(failed.load(), test.failed);
    EXPECT_EQ(faults.faults(), test.failed);
    // Which kind of call is the 2000th of all depends on how the threads met.
    if (test.failed > 0 && !test.plan.any_kind) {
      EXPECT_EQ(faults.first_fault(), Call::read);
    }
  }
}

}  // namespace
}  // namespace kel
