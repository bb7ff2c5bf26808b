// pkunzip -t on the cores: the members go out in runs of neighbours, so a thread reads many
// small ones from one stretch of the archive, and the report waits for each run in turn.
#include "archiver/member_tests.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "archiver/member_data.h"
#include "archiver/worker_count.h"

namespace kel {

namespace {

// A run ends past this many bytes unpacked or this many members: enough that taking one costs
// nothing beside its work, few enough that the threads share a tree of small files evenly.
constexpr std::uint64_t kRunBytes = 4 * 1024 * 1024;
constexpr std::size_t kRunMembers = 256;
constexpr unsigned kMostTestWorkers = 16;

struct Run {
  std::size_t first = 0;
  std::size_t end = 0;
  bool done = false;
  std::vector<std::pair<std::size_t, Error>> unsound;  // by member, in order
};

// A member the test passes over without a word, as unpacking passes over a folder entry.
bool passed_over(const MemberPlan& plan) {
  return plan.path.is_directory && plan.refusal.empty() && plan.note.empty();
}

std::vector<Run> runs_of(const MemberPlans& plans) {
  std::vector<Run> runs;
  std::uint64_t bytes = 0;
  for (std::size_t at = 0; at < plans.size(); ++at) {
    if (runs.empty() || bytes >= kRunBytes || at - runs.back().first >= kRunMembers) {
      runs.push_back(Run{at, at, false, {}});
      bytes = 0;
    }
    bytes += plans.size_of(at);
    runs.back().end = at + 1;
  }
  return runs;
}

class MemberTests {
 public:
  MemberTests(Platform& platform, Report& report, const MemberPlans& plans, std::string path,
              bool quiet)
      : platform_(platform),
        report_(report),
        plans_(plans),
        path_(std::move(path)),
        quiet_(quiet),
        runs_(runs_of(plans)) {}

  int run(LibraryArchive& archive) {
    unsigned threads = worker_count(platform_, runs_.size(), kMostTestWorkers);
    std::vector<std::thread> workers;
    if (threads > 1) {
      for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
    } else {
      MemberBuffers buffers;
      buffers.archive_path = path_;
      for (Run& run : runs_) {
        test_run(archive, buffers, run);
        run.done = true;
      }
    }
    for (Run& run : runs_) report_run(run);
    for (std::thread& worker : workers) worker.join();
    return finish();
  }

 private:
  void work() {
    // Each thread reads through a handle and buffers of its own; the library's handle, which
    // holds the whole directory, is opened only for a member that needs it.
    LibraryArchive archive(platform_, path_);
    MemberBuffers buffers;
    buffers.archive_path = path_;
    for (std::size_t at = next_++; at < runs_.size(); at = next_++) {
      Run& run = runs_[at];
      test_run(archive, buffers, run);
      std::lock_guard<std::mutex> lock(mutex_);
      run.done = true;
      if (waiting_for_ == at) done_.notify_one();
    }
  }

  void test_run(LibraryArchive& archive, MemberBuffers& buffers, Run& run) {
    for (std::size_t at = run.first; at < run.end; ++at) {
      const MemberPlan plan = plans_[at];
      // A folder has no bytes to test; a refused one is told why.
      if (plan.path.is_directory && plan.refusal.empty()) continue;
      Error problem = member_problem(platform_, archive, plan, buffers);
      if (problem.failed()) run.unsound.emplace_back(at, std::move(problem));
    }
  }

  void report_run(Run& run) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_for_ = static_cast<std::size_t>(&run - runs_.data());
      done_.wait(lock, [&] { return run.done; });
      waiting_for_ = SIZE_MAX;
    }
    auto unsound = run.unsound.begin();
    for (std::size_t at = run.first; at < run.end; ++at) {
      const MemberPlan plan = plans_[at];
      if (passed_over(plan)) continue;
      ++tested_;
      if (unsound != run.unsound.end() && unsound->first == at) {
        report_.problem("  Not sound, as " + unsound->second.message() + ": " += plan.stored_name);
        ++unsound_;
        ++unsound;
      } else if (!plan.note.empty()) {
        ++noted_;
        if (!quiet_) {
          report_.message("  Sound, but an unpack skips it, as " + plan.note.text() + ": " +=
                          plan.stored_name);
        }
      } else if (!quiet_) {
        report_.message(std::string("  Sound ") += plan.stored_name);
      }
    }
    run.unsound = {};
  }

  int finish() {
    if (unsound_ > 0) {
      report_.problem("  " + std::to_string(unsound_) + " of " + std::to_string(tested_) +
                      " members are not sound in " + path_);
      return 1;
    }
    std::string sum = "  No errors found in " + path_;
    if (noted_ > 0) {
      sum += "; an unpack would skip " + std::to_string(noted_) +
             (noted_ == 1 ? " member" : " members");
    }
    report_.message(sum);
    return 0;
  }

  Platform& platform_;
  Report& report_;
  const MemberPlans& plans_;
  const std::string path_;
  const bool quiet_;
  std::vector<Run> runs_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t waiting_for_ = SIZE_MAX;
  std::size_t tested_ = 0;
  std::size_t unsound_ = 0;
  std::size_t noted_ = 0;
};

}  // namespace

int test_members(Platform& platform, Report& report, LibraryArchive& archive,
                 const MemberPlans& plans, const std::string& path, bool quiet) {
  report.message("  Testing the archive " + path);
  return MemberTests(platform, report, plans, path, quiet).run(archive);
}

}  // namespace kel
