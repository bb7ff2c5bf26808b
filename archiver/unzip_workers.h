// The pool of threads that prepares pkunzip's members ahead of the report, each worker on an
// archive handle and buffers of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archiver/archive_handle.h"
#include "archiver/unzip_member.h"
#include "archiver/unzip_plan.h"
#include "platform/platform.h"

namespace kel {

// Threads that prepare the members handed to them, each on its own archive handle and with its
// own buffers, while the caller commits and reports them in archive order. A member that makes a
// new file takes its name on the thread at once (the caller takes it away again if the member
// must go after all), and small members of one directory all go to the same thread: files made
// side by side in one directory wait for each other in the host's kernel, while different
// directories are made at once. A directory of many members is shared by all of them, since
// only the naming waits there.
//
// The machine's file calls are safe from several threads for different files: on the host they
// are plain system calls on resolved paths, and resolving only reads the machine state, which
// changes only when the current drive or a current directory is changed or the state is read
// again; nothing does that while members are extracted.
//
// A pool may instead only compare members with the files they replace (compare_member), for a
// caller that writes the members that differ itself, one after the other.
class ExtractionPool {
 public:
  enum class Work { extract, compare };

  ExtractionPool(Platform& platform, std::string archive_path, const MemberPlans& plans,
                 std::string target, MadeDirectories& directories, TemporaryNames& names,
                 unsigned threads, Work does = Work::extract);
  ~ExtractionPool();
  ExtractionPool(const ExtractionPool&) = delete;
  ExtractionPool& operator=(const ExtractionPool&) = delete;

  // Hands the members over at once, under one lock.
  void submit(const std::vector<std::size_t>& members);
  // Waits for a submitted member; nothing when it was dropped by cancel() before it started.
  // Every other member done by then is taken along, so the next waits seldom need the lock.
  std::optional<MemberOutcome> wait(std::size_t member);
  // Drops the members not yet started; those under way finish.
  void cancel();

 private:
  void work(std::size_t worker);
  // One member prepared (or compared) on a worker's archive handle and buffers.
  MemberOutcome prepare(std::size_t member, LibraryArchive& archive, MemberBuffers& buffers);
  // The queue of the worker a member goes to, or the shared one.
  std::deque<std::size_t>& queue_for(std::size_t member);
  // The worker whose queue holds the members of the member's folder.
  std::size_t folder_worker(std::size_t member) const;
  // Whether no member waits in any queue; under the lock.
  bool nothing_queued() const;
  // Queues a member; under the lock. Its queue where that was empty, so whoever takes from it
  // is to be woken; nothing where they are awake already.
  std::deque<std::size_t>* queue(std::size_t member);

  Platform& platform_;
  const std::string archive_path_;
  const MemberPlans& plans_;
  const std::string target_;
  MadeDirectories& directories_;
  TemporaryNames& names_;
  const Work work_;

  std::mutex mutex_;
  // A worker sleeps on its own, woken for its own members or shared ones; the caller is woken
  // only for the member it waits for, not for every one that is done.
  std::unique_ptr<std::condition_variable[]> queued_;
  std::condition_variable finished_;
  std::size_t waiting_for_ = SIZE_MAX;
  std::deque<std::size_t> shared_;                           // members any worker may take
  std::vector<std::deque<std::size_t>> own_;                 // small members, by worker
  std::unordered_map<std::size_t, MemberOutcome> outcomes_;  // done and not yet taken
  std::unordered_map<std::size_t, MemberOutcome> taken_;     // taken by the caller, unreported
  std::vector<bool> dropped_;
  std::vector<bool> crowded_;  // by member: its folder is shared by every worker
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kel
