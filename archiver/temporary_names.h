// The temporary names one unpack holds, shared by its threads: a member's file is made under a
// name of the unpacker's kind whose machine lock is held, and once the file has taken its own
// name (or gone) the locked name serves the next member of its folder. Locking a name costs a
// lock file made and removed, which for many small members costs more than the member. A name
// given back may still hold a file, the old one a swap left there, which the next member of the
// folder writes over rather than deleting it and making a new one.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_files.h"

namespace kel {

struct LockedName {
  std::string path;  // the DOS path of the name
  std::string name;  // the name alone, within its directory
  HeldLock lock;
  // The directory, where the name holds a file of this run's that no one needs any more.
  std::shared_ptr<DirectoryHandle> holding;
};

class TemporaryNames {
 public:
  explicit TemporaryNames(Platform& platform) : platform_(platform) {}
  ~TemporaryNames() { let_go(); }
  TemporaryNames(const TemporaryNames&) = delete;
  TemporaryNames& operator=(const TemporaryNames&) = delete;

  // A name in the directory (a DOS prefix), locked for the caller alone; no file of the suite's
  // stands under it unless holding says so, though a leftover may.
  [[nodiscard]] Result<LockedName> take(const std::string& directory);
  // A name taken whose file has taken its own name or is gone, or holds a file no one needs, for
  // another member.
  void give_back(const std::string& directory, LockedName name);
  // Deletes the files the free names hold and lets the names go.
  void let_go();

  // Free names kept locked at once, over all folders: each holds a descriptor (and its file one
  // more), and a tree of many folders would otherwise hold one for every name it ever used.
  static constexpr std::size_t kMostFree = 64;

 private:
  Platform& platform_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<LockedName>> free_;  // by directory
  std::unordered_map<std::string, int> next_number_;               // by directory
  std::size_t free_count_ = 0;
};

}  // namespace kel
