// The extraction pool's threads, their queue of members and the outcomes they hand back.
#include "archiver/unzip_workers.h"

namespace kel {

namespace {

// A member smaller than this is mostly the making and naming of its file, which is what the
// kernel does one at a time in a directory; a larger one is mostly unpacking.
constexpr std::uint64_t kSmallMember = 64 * 1024;
// A folder of more members than this is shared by all the workers: one worker alone would do
// nearly all of a tree whose files stand mostly in one folder (as manual pages do), and several
// make files in one folder about twice as fast as one, waiting on each other only as they name
// them.
constexpr std::size_t kCrowdedFolder = 1024;
// The caller, waiting for a member, is woken once this many members are done (or no more are
// queued): reporting takes it far less than preparing takes the threads, so woken for each
// member it would sleep and wake again for every one.
constexpr std::size_t kWakeAfter = 64;
// The most members of its own folders a worker takes under one lock.
constexpr std::size_t kTakenAtOnce = 8;

}  // namespace

ExtractionPool::ExtractionPool(Platform& platform, std::string archive_path,
                               const MemberPlans& plans, std::string target,
                               MadeDirectories& directories, TemporaryNames& names,
                               unsigned threads, Work does)
    : platform_(platform),
      archive_path_(std::move(archive_path)),
      plans_(plans),
      target_(std::move(target)),
      directories_(directories),
      names_(names),
      work_(does),
      queued_(new std::condition_variable[threads]),
      own_(threads),
      dropped_(plans.size(), false),
      crowded_(plans.size(), false) {
  std::vector<std::size_t> members(plans.folders());
  for (std::size_t at = 0; at < plans.size(); ++at) ++members[plans.folder_of(at)];
  for (std::size_t at = 0; at < plans.size(); ++at) {
    crowded_[at] = members[plans.folder_of(at)] > kCrowdedFolder;
  }
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
}

// Folders in the order the archive first names them go to the workers in turn, so the few
// folders handed out at a time spread over all of them.
std::size_t ExtractionPool::folder_worker(std::size_t member) const {
  return plans_.folder_of(member) % own_.size();
}

std::deque<std::size_t>& ExtractionPool::queue_for(std::size_t member) {
  if (plans_.size_of(member) >= kSmallMember || crowded_[member]) return shared_;
  return own_[folder_worker(member)];
}

ExtractionPool::~ExtractionPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  cancel();
  for (std::size_t worker = 0; worker < own_.size(); ++worker) queued_[worker].notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::deque<std::size_t>* ExtractionPool::queue(std::size_t member) {
  dropped_[member] = false;  // handed out again after it was dropped
  outcomes_.erase(member);
  taken_.erase(member);
  std::deque<std::size_t>& queue = queue_for(member);
  bool was_empty = queue.empty();
  queue.push_back(member);
  return was_empty ? &queue : nullptr;
}

void ExtractionPool::submit(const std::vector<std::size_t>& members) {
  if (members.empty()) return;
  std::vector<bool> woken(own_.size(), false);
  bool shared = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t member : members) {
      std::deque<std::size_t>* queued = queue(member);
      if (!queued) continue;
      if (queued == &shared_) {
        shared = true;
      } else {
        woken[static_cast<std::size_t>(queued - own_.data())] = true;
      }
    }
  }
  for (std::size_t worker = 0; worker < own_.size(); ++worker) {
    if (shared || woken[worker]) queued_[worker].notify_one();
  }
}

std::optional<MemberOutcome> ExtractionPool::wait(std::size_t member) {
  auto taken = taken_.find(member);
  if (taken == taken_.end()) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_for_ = member;
    finished_.wait(lock, [&] { return outcomes_.count(member) > 0 || dropped_[member]; });
    waiting_for_ = SIZE_MAX;
    if (dropped_[member]) return std::nullopt;
    taken_.merge(outcomes_);
    taken = taken_.find(member);
  }
  std::optional<MemberOutcome> outcome = std::move(taken->second);
  taken_.erase(taken);
  return outcome;
}

void ExtractionPool::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto drop = [&](std::deque<std::size_t>& queue) {
      for (std::size_t member : queue) dropped_[member] = true;
      queue.clear();
    };
    drop(shared_);
    for (std::deque<std::size_t>& queue : own_) drop(queue);
  }
  finished_.notify_all();
}

bool ExtractionPool::nothing_queued() const {
  if (!shared_.empty()) return false;
  for (const std::deque<std::size_t>& queue : own_) {
    if (!queue.empty()) return false;
  }
  return true;
}

void ExtractionPool::work(std::size_t worker) {
  // The library's handle, which holds the whole directory of the archive, is opened only for a
  // member that needs it; the others are read straight from the file.
  LibraryArchive archive(platform_, archive_path_);
  MemberBuffers buffers;
  buffers.archive_path = archive_path_;
  // The outcomes of the members taken are handed back under the same lock the next ones are
  // taken under. Small members of the worker's own folders are taken several at a time: each
  // takes only microseconds when it is compared, or is written into a folder no other worker
  // writes in, and the lock taken for every one of them kept the workers waiting on each other.
  std::vector<std::pair<std::size_t, MemberOutcome>> done;
  std::vector<std::size_t> taken;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (auto& [member, outcome] : done) outcomes_.insert_or_assign(member, std::move(outcome));
      done.clear();
      if (waiting_for_ != SIZE_MAX && outcomes_.count(waiting_for_) > 0 &&
          (outcomes_.size() >= kWakeAfter || nothing_queued())) {
        finished_.notify_one();
      }
      std::deque<std::size_t>& mine = own_[worker];
      queued_[worker].wait(lock, [&] { return closing_ || !mine.empty() || !shared_.empty(); });
      std::deque<std::size_t>& from = mine.empty() ? shared_ : mine;
      if (from.empty()) return;
      std::size_t count = &from == &mine ? std::min(from.size(), kTakenAtOnce) : 1;
      taken.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
      from.erase(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
    }
    for (std::size_t member : taken) done.emplace_back(member, prepare(member, archive, buffers));
  }
}

MemberOutcome ExtractionPool::prepare(std::size_t member, LibraryArchive& archive,
                                      MemberBuffers& buffers) {
  const MemberPlan plan = plans_[member];
  zip_t* library = needs_library(plan) ? archive.get() : nullptr;
  MemberOutcome outcome;
  if (!library && needs_library(plan)) {
    outcome.problem = Error::in_words("the archive cannot be read again");
  } else if (work_ == Work::compare) {
    outcome = compare_member(platform_, library, plan, target_, directories_, buffers);
  } else {
    outcome = prepare_member(platform_, library, plan, target_, directories_, names_, buffers);
    // A new file takes its name at once; one that replaces a file is swapped in where the
    // machine can, keeping the old one until the member is reported.
    if (!plan.exists) {
      rename_member(platform_, plan, target_, outcome);
    } else {
      (void)swap_member(plan, outcome);
    }
  }
  return outcome;
}

}  // namespace kel
