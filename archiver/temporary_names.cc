// Locked temporary names, numbered per folder and given out again once free.
#include "archiver/temporary_names.h"

#include "platform/dos_path.h"

namespace kel {

namespace {

constexpr int kMostNumbers = 10000;

// The files the names hold go while the names are still locked, so no one else takes a name
// with a file of this run's under it.
void delete_held(std::vector<LockedName>& names) {
  for (LockedName& name : names) {
    if (name.holding) (void)name.holding->delete_file(name.name);
  }
  names.clear();
}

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
  std::vector<LockedName> going;  // their files and locks go once the names' lock is left
  {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string key = dos_upper(directory);
    bool kept = true;
    if (free_count_ >= kMostFree) {
      // Another folder's names go, since the members of one folder mostly stand together and
      // this one's serve the next.
      auto other = free_.begin();
      if (other != free_.end() && other->first == key) ++other;
      if (other == free_.end()) {
        kept = false;  // no other folder's: this one goes itself
      } else {
        free_count_ -= other->second.size();
        going = std::move(other->second);
        free_.erase(other);
      }
    }
    if (kept) {
      free_[key].push_back(std::move(name));
      ++free_count_;
    } else {
      going.push_back(std::move(name));
    }
  }
  delete_held(going);
}

void TemporaryNames::let_go() {
  std::vector<LockedName> going;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& [directory, names] : free_) {
      for (LockedName& name : names) going.push_back(std::move(name));
    }
    free_.clear();
    free_count_ = 0;
  }
  delete_held(going);
}

}  // namespace kel
