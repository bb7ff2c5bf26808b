// Lock files named by a hash of the locked name; the holder removes its file before it lets go.
#include "platform/name_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/host_platform.h"

namespace kel {

namespace {

// FNV-1a: stable across builds and processes, which every holder of a name must agree on.
std::uint64_t name_hash(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

NameLocks::NameLocks(std::string machine_folder) : folder_(std::move(machine_folder) + "/locks") {}

NameLocks::~NameLocks() {
  // Each file goes while its lock is still held; the descriptors close as held_ goes.
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& [number, held] : held_) ::unlink(held.file.c_str());
}

std::string NameLocks::file_for(const std::string& name) const {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(name_hash(name)));
  return folder_ + "/" + hex;
}

Result<int> NameLocks::acquire(const std::string& name, bool wait) {
  if (::mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST) return host_error(errno);
  std::string file = file_for(name);
  while (true) {
    OwnedFd descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!descriptor.valid()) return host_error(errno);
    int taken;
    while ((taken = ::flock(descriptor.get(), LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 &&
           errno == EINTR) {
    }
    if (taken != 0) {
      return errno == EWOULDBLOCK ? Error(DosError::lock_violation) : host_error(errno);
    }
    // The holder before may have removed the file between our open and our lock; then the
    // descriptor goes and the name is locked anew.
    struct stat locked, named;
    if (::fstat(descriptor.get(), &locked) == 0 && ::stat(file.c_str(), &named) == 0 &&
        locked.st_ino == named.st_ino && locked.st_dev == named.st_dev) {
      int number = descriptor.get();
      std::lock_guard<std::mutex> hold(mutex_);
      held_[number] = Held{std::move(descriptor), file};
      return number;
    }
  }
}

bool NameLocks::release(int descriptor) {
  Held held;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = held_.find(descriptor);
    if (found == held_.end()) return false;
    held = std::move(found->second);
    held_.erase(found);
  }
  ::unlink(held.file.c_str());
  return true;  // the descriptor closes as held goes, after its file
}

}  // namespace kel
