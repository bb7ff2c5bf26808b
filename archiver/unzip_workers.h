// The pool of threads that prepares pkunzip's members ahead of the report, each worker on an
// archive handle and buffers of its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archiver/unzip_member.h"
#include "archiver/unzip_plan.h"
#include "platform/platform.h"

namespace kel {

// Threads that prepare the members handed to them, each on its own archive handle and with its
// own buffers, while the caller commits and reports them in archive order.
//
// The machine's file calls are safe from several threads for different files: on the host they
// are plain system calls on resolved paths, and resolving only reads the machine state, which
// changes only when the current drive or a current directory is changed or the state is read
// again; nothing does that while members are extracted.
class ExtractionPool {
 public:
  ExtractionPool(Platform& platform, std::string archive_path, const std::vector<MemberPlan>& plans,
                 std::string target, MadeDirectories& directories, TemporaryNames& names,
                 unsigned threads);
  ~ExtractionPool();
  ExtractionPool(const ExtractionPool&) = delete;
  ExtractionPool& operator=(const ExtractionPool&) = delete;

  void submit(std::size_t member);
  // Waits for a submitted member; nothing when it was dropped by cancel() before it started.
  std::optional<MemberOutcome> wait(std::size_t member);
  // Drops the members not yet started; those under way finish.
  void cancel();

 private:
  void work();

  Platform& platform_;
  const std::string archive_path_;
  const std::vector<MemberPlan>& plans_;
  const std::string target_;
  MadeDirectories& directories_;
  TemporaryNames& names_;

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<std::size_t> queue_;
  std::vector<std::optional<MemberOutcome>> outcomes_;
  std::vector<bool> dropped_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kel
