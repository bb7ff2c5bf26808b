// The machine's advisory locks on names: a lock file per name in the machine folder, held with
// flock, so that a lock ends with its holder however that ends, and never shows in a drive.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "base/owned_fd.h"
#include "platform/result.h"

namespace kel {

class NameLocks {
 public:
  // The lock files live in the folder "locks" of the machine folder.
  explicit NameLocks(std::string machine_folder);
  ~NameLocks();
  NameLocks(const NameLocks&) = delete;
  NameLocks& operator=(const NameLocks&) = delete;

  // Locks the name (a host path); gives the descriptor that holds the lock. With no_wait, a lock
  // that another holds gives lock_violation.
  Result<int> acquire(const std::string& name, bool wait);
  // Releases the lock that the descriptor holds: its file goes while it is still held, so no
  // later holder ever locks a file that is no longer the name's. False when it holds none.
  bool release(int descriptor);

 private:
  struct Held {
    OwnedFd descriptor;
    std::string file;  // the lock file it holds
  };

  std::string file_for(const std::string& name) const;

  std::string folder_;
  std::mutex mutex_;
  std::map<int, Held> held_;  // by descriptor number
};

}  // namespace kel
