// Locked temporary names, numbered per folder and given out again once free.
#include "archiver/temporary_names.h"

#include "platform/dos_path.h"

namespace kel {

namespace {

constexpr int kMostNumbers = 10000;
// Free names kept locked at once, over all folders: each holds a descriptor, and a tree of many
// folders would otherwise hold one for every name it ever used.
constexpr std::size_t kMostFree = 64;

}  // namespace

Result<LockedName> TemporaryNames::take(const std::string& directory) {
  std::string key = dos_upper(directory);
  int number = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto free = free_.find(key);
    if (free != free_.end()) {
      LockedName name = std::move(free->second.back());
      free->second.pop_back();
      if (free->second.empty()) free_.erase(free);
      --free_count_;
      return name;
    }
    number = ++next_number_[key];
  }
  while (number < kMostNumbers) {
    std::string name = std::string(kPkunzipTemporary) + std::to_string(number) + ".TMP";
    std::string path = directory + name;
    Result<Handle> locked = platform_.lock_name(path, LockWait::no_wait);
    if (locked) return LockedName{path, name, HeldLock(platform_, *locked)};
    if (locked.error() != DosError::lock_violation) return locked.error();
    // Another owner's, in use: the next number, which no other thread of this run has.
    std::lock_guard<std::mutex> hold(mutex_);
    number = ++next_number_[key];
  }
  return DosError::no_directory_entry;
}

void TemporaryNames::give_back(const std::string& directory, LockedName name) {
  std::vector<LockedName> let_go;  // their locks go once the names' lock is left
  std::lock_guard<std::mutex> hold(mutex_);
  std::string key = dos_upper(directory);
  if (free_count_ >= kMostFree) {
    // Another folder's names go, since the members of one folder mostly stand together and
    // this one's serve the next.
    auto other = free_.begin();
    if (other != free_.end() && other->first == key) ++other;
    if (other == free_.end()) return;  // this name's lock goes with it
    free_count_ -= other->second.size();
    let_go = std::move(other->second);
    free_.erase(other);
  }
  free_[key].push_back(std::move(name));
  ++free_count_;
}

}  // namespace kel
