// The host spellings of DOS names in the machine's folders, found without a scan per lookup.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/brief_mutex.h"
#include "base/owned_fd.h"

namespace kel {

// The entries of a folder open for reading whose names equal a DOS name ignoring case, in name
// order, found by asking the host for each spelling of the name in turn: a name of a few letters
// in a large folder costs a handful of lookups where a scan reads every entry. Nothing when
// asking costs more than reading the folder (a small folder, a name of many letters), or when
// the name is not one a folder can hold under the one spelling. The spellings asked for are
// added to asked.
std::optional<std::vector<std::string>> probe_spellings(int folder, std::string_view name,
                                                        std::size_t* asked = nullptr);

// Finds the host entry of a folder whose name equals a DOS name (upper case) ignoring case.
// Listing a folder for every lookup costs a scan per new name, so the names of folders already
// listed are kept, and kept true by the kernel's notices of every change in those folders
// (inotify): a notice is queued before the call that made the change returns, and every lookup
// reads the queue first, so a change by any process is seen at once. Notices are set up only
// once plain scans have cost a few thousand entries, since setting them up and tearing them
// down costs a short process more than its few scans. Where notices cannot be had (no inotify,
// too many folders watched, the queue overflowed) the folder is listed again.
// Safe to call from several threads.
class DirectoryNames {
 public:
  DirectoryNames();
  ~DirectoryNames();
  DirectoryNames(const DirectoryNames&) = delete;
  DirectoryNames& operator=(const DirectoryNames&) = delete;

  using FolderId = std::pair<dev_t, ino_t>;

  // The entry's host name; of several spellings, the first in name order.
  std::optional<std::string> find(const std::string& folder, const std::string& upper);
  // The same for a folder whose identity the caller holds already, as a directory handle does,
  // so the folder is not looked up again for it.
  std::optional<std::string> find(const std::string& folder, const FolderId& id,
                                  const std::string& upper);
  // What the kept listing of the folder says of the name, spelt in upper case or not: true with
  // the spelling or none when the folder is watched and listed, false when only a look at the
  // folder itself can tell.
  bool listed(const std::string& folder, const FolderId& id, const std::string& upper,
              std::optional<std::string>& spelling);

 private:
  // Host names in the order of their DOS names, the spellings of one DOS name side by side in
  // name order: one node a name, since a folder of many files rarely holds two spellings of one.
  struct DosOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  struct Listing {
    std::size_t queue = 0;  // the queue its notices come by
    int watch = -1;
    std::set<std::string, DosOrder> names;
    // The first host spelling of the upper-case name, or none.
    std::optional<std::string> first(const std::string& upper) const;
  };

  // Lists the folder for the name, or asks for its spellings where that costs less, counting the
  // entries read.
  static std::optional<std::string> scan(const std::string& folder, const std::string& upper,
                                         std::size_t& entries);
  std::optional<std::string> scan_counted(const std::string& folder, const std::string& upper);
  // Whether folders are watched, setting the notices up once the scans' budget is spent.
  bool watching();
  // A few queues of notices, each folder's in one of them by its identity: a lookup reads only
  // its folder's queue, so threads that make files in different folders seldom wait for each
  // other's reads.
  struct Queue {
    std::mutex reading;                   // held by the one thread reading the queue
    std::atomic<std::uint64_t> asked{0};  // calls of sync_notices so far
    std::uint64_t served = 0;  // under reading: calls up to this one were served by a read
    OwnedFd notices;
  };
  static constexpr std::size_t kQueues = 4;
  std::size_t queue_of(const FolderId& id) const;
  // A watch's key among watches_: its queue and its number there.
  static std::uint64_t watch_key(std::size_t queue, int watch) {
    return (static_cast<std::uint64_t>(queue) << 32) | static_cast<std::uint32_t>(watch);
  }
  // Applies every notice queued for the folder before the call: one thread reads a queue at a
  // time, and a read begun after a call was made serves it, so threads that ask at once share
  // one read.
  void sync_notices(const FolderId& id);
  // Under the lock.
  void apply_notices(std::size_t queue, const char* buffer, std::size_t size);
  void forget_all();
  Listing* listing_of(const std::string& folder, const FolderId& id);

  BriefMutex mutex_;
  std::atomic<bool> watched_{false};  // queues_ are set up, for good
  Queue queues_[kQueues];
  std::size_t queue_count_ = 0;  // those set up: as many as the host would give, one at least
  std::size_t scan_budget_;      // entries plain scans may still read; SIZE_MAX: no notices
  std::map<FolderId, Listing> listings_;
  std::unordered_map<std::uint64_t, FolderId> watches_;  // by watch_key
};

}  // namespace kel
