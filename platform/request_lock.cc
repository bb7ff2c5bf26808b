// The request lock on the file "request.lock" of the machine folder, with flock, so that it ends
// with its holder however the holder ends.
#include "platform/request_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/host_error.h"

namespace kel {

namespace {

constexpr const char* kRequestLockFile = "request.lock";
constexpr auto kQuietWait = std::chrono::seconds(1);
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string lock_path(const std::string& folder) { return folder + "/" + kRequestLockFile; }

bool try_lock(int descriptor, bool block) {
  while (true) {
    if (::flock(descriptor, LOCK_EX | (block ? 0 : LOCK_NB)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::string line_in(int descriptor) {
  std::string text;
  char buffer[512];
  ssize_t got;
  off_t at = 0;
  while ((got = ::pread(descriptor, buffer, sizeof buffer, at)) > 0 && text.size() < 4096) {
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

void write_line(int descriptor, const std::string& line) {
  if (::ftruncate(descriptor, 0) != 0) return;
  std::string text = line + "\n";
  // The line is a note for whoever finds the request cut off; the lock holds without it.
  (void)!::pwrite(descriptor, text.data(), text.size(), 0);
}

}  // namespace

Result<std::unique_ptr<RequestLock>> RequestLock::take(
    const std::string& folder, const std::string& request, bool wait,
    const std::function<void(const std::string& holder)>& waiting) {
  auto refused = [&](const char* doing) { return host_refusal(doing, lock_path(folder), errno); };
  OwnedFd owned(::open(lock_path(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  int descriptor = owned.get();
  if (!owned.valid()) return refused("cannot open ");
  bool held = try_lock(descriptor, false);
  if (!held && errno == EWOULDBLOCK) {
    if (!wait) return Error::from_host(DosError::lock_violation, EWOULDBLOCK, line_in(descriptor));
    auto quiet_until = std::chrono::steady_clock::now() + kQuietWait;
    while (!held && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < quiet_until) {
      std::this_thread::sleep_for(kPoll);
      held = try_lock(descriptor, false);
    }
    if (!held && errno == EWOULDBLOCK) {
      waiting(line_in(descriptor));
      held = try_lock(descriptor, true);
    }
  }
  if (!held) return refused("cannot lock ");
  // The programs the request starts inherit the lock: should the controller be killed, the
  // machine stays locked while any of them still runs.
  int flags = ::fcntl(descriptor, F_GETFD);
  if (flags >= 0) ::fcntl(descriptor, F_SETFD, flags & ~FD_CLOEXEC);
  write_line(descriptor, std::to_string(::getpid()) + "\t" + request);
  return std::unique_ptr<RequestLock>(new RequestLock(std::move(owned)));
}

RequestLock::~RequestLock() {
  // Should the line stay, it names this request as cut off, and kel doctor clears it.
  (void)!::ftruncate(descriptor_.get(), 0);
}

std::optional<std::string> interrupted_request(const std::string& folder) {
  OwnedFd descriptor(::open(lock_path(folder).c_str(), O_RDWR | O_CLOEXEC));
  if (!descriptor.valid()) return std::nullopt;
  std::optional<std::string> line;
  if (try_lock(descriptor.get(), false)) {
    std::string text = line_in(descriptor.get());
    if (!text.empty()) line = text;
  }
  return line;
}

bool clear_interrupted_request(const std::string& folder) {
  OwnedFd descriptor(::open(lock_path(folder).c_str(), O_RDWR | O_CLOEXEC));
  if (!descriptor.valid()) return errno == ENOENT;
  return try_lock(descriptor.get(), false) && ::ftruncate(descriptor.get(), 0) == 0;
}

}  // namespace kel
