#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/owned_fd.h"

namespace kel {

// Finds the host entry of a folder whose name equals a DOS name (upper case) ignoring case.
// Listing a folder for every lookup costs a scan per new name, so the names of folders already
// listed are kept, and kept true by the kernel's notices of every change in those folders
// (inotify): a notice is queued before the call that made the change returns, and every lookup
// reads the queue first, so a change by any process is seen at once. Where notices cannot be had
// (no inotify, too many folders watched, the queue overflowed) the folder is listed again.
// Safe to call from several threads.
class DirectoryNames {
 public:
  DirectoryNames();
  ~DirectoryNames();
  DirectoryNames(const DirectoryNames&) = delete;
  DirectoryNames& operator=(const DirectoryNames&) = delete;

  // The entry's host name; of several spellings, the first in name order.
  std::optional<std::string> find(const std::string& folder, const std::string& upper);

 private:
  struct Listing {
    int watch = -1;
    std::map<std::string, std::set<std::string>> names;  // upper-case name -> host spellings
  };
  using FolderId = std::pair<dev_t, ino_t>;

  static std::optional<std::string> scan(const std::string& folder, const std::string& upper);
  void read_notices();
  void forget_all();
  Listing* listing_of(const std::string& folder, const FolderId& id);

  std::mutex mutex_;
  OwnedFd notices_;
  std::map<FolderId, Listing> listings_;
  std::unordered_map<int, FolderId> watches_;
};

}  // namespace kel
