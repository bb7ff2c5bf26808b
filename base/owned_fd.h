// A host file descriptor with one owner, closed when it goes: the one holder of every descriptor
// the machine layer and the emulator bridge open. Header-only and on the host's calls alone, in
// the lowest room, so the bridge below the machine layer uses it as the machine layer does.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kel {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) noexcept : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up to the caller, who closes it.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held (errno kept as it was, for a message being made) and holds fd.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) {
      int error = errno;
      ::close(fd_);
      errno = error;
    }
    fd_ = fd;
  }
  // Closes now, for a caller that must know: false with errno set when the host refused, as for
  // nothing held (EBADF). An interrupted close has closed the descriptor all the same on Linux.
  [[nodiscard]] bool close() noexcept {
    int fd = release();
    if (fd < 0) {
      errno = EBADF;
      return false;
    }
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_ = -1;
};

}  // namespace kel
