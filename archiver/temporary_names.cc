// Locked temporary names, numbered per folder and given out again once free.
#include "archiver/temporary_names.h"

#include "platform/dos_path.h"

namespace kel {

namespace {

constexpr int kMostNumbers = 10000;

}  // namespace

Result<LockedName> TemporaryNames::take(const std::string& directory) {
  std::string key = dos_upper(directory);
  int number = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<LockedName>& free = free_[key];
    if (!free.empty()) {
      LockedName name = std::move(free.back());
      free.pop_back();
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
  std::lock_guard<std::mutex> hold(mutex_);
  free_[dos_upper(directory)].push_back(std::move(name));
}

}  // namespace kel
