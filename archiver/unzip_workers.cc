// The extraction pool's threads, their queue of members and the outcomes they hand back.
#include "archiver/unzip_workers.h"

#include "archiver/archive_handle.h"

namespace kel {

ExtractionPool::ExtractionPool(Platform& platform, std::string archive_path,
                               const std::vector<MemberPlan>& plans, std::string target,
                               MadeDirectories& directories, TemporaryNames& names,
                               unsigned threads)
    : platform_(platform),
      archive_path_(std::move(archive_path)),
      plans_(plans),
      target_(std::move(target)),
      directories_(directories),
      names_(names),
      outcomes_(plans.size()),
      dropped_(plans.size(), false) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ExtractionPool::~ExtractionPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    for (std::size_t member : queue_) dropped_[member] = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ExtractionPool::submit(std::size_t member) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_[member] = false;  // handed out again after it was dropped
    outcomes_[member].reset();
    queue_.push_back(member);
  }
  queued_.notify_one();
}

std::optional<MemberOutcome> ExtractionPool::wait(std::size_t member) {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return outcomes_[member].has_value() || dropped_[member]; });
  if (dropped_[member]) return std::nullopt;
  return std::move(outcomes_[member]);
}

void ExtractionPool::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t member : queue_) dropped_[member] = true;
    queue_.clear();
  }
  finished_.notify_all();
}

void ExtractionPool::work() {
  // The library's handle, which holds the whole directory of the archive, is opened only for a
  // member that needs it; the others are read straight from the file.
  ArchiveHandle archive;
  std::string problem;
  MemberBuffers buffers;
  buffers.archive_path = archive_path_;
  while (true) {
    std::size_t member = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      member = queue_.front();
      queue_.pop_front();
    }
    const MemberPlan& plan = plans_[member];
    bool library = needs_library(plan);
    if (library && !archive && problem.empty()) {
      archive = open_archive(platform_, archive_path_, problem);
    }
    MemberOutcome outcome;
    if (archive || !library) {
      outcome =
          prepare_member(platform_, archive.get(), plan, target_, directories_, names_, buffers);
    } else {
      outcome.problem = "the archive cannot be read again";
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outcomes_[member] = std::move(outcome);
    }
    finished_.notify_all();
  }
}

}  // namespace kel
