// A handle of the machine with one owner, closed when its owner's scope ends, as OwnedFd holds a
// host descriptor: no path out of a function, a failure raised among them, leaves a file open.
#pragma once

#include <utility>

#include "platform/file_calls.h"

namespace kel {

// Owns one handle of the machine's file calls. Going out of scope closes it and drops the
// outcome, which suits a file only read or a failure already on its way; the last close of a
// file written is made by close(), whose refusal the caller sees.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  OwnedHandle(FileCalls& files, Handle handle) noexcept : files_(&files), handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept
      : files_(std::exchange(other.files_, nullptr)), handle_(std::exchange(other.handle_, -1)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      files_ = std::exchange(other.files_, nullptr);
      handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  Handle get() const noexcept { return handle_; }
  bool held() const noexcept { return files_ != nullptr; }
  explicit operator bool() const noexcept { return held(); }

  // Closes the handle held, if any, its outcome dropped.
  void reset() noexcept { (void)close(); }
  // Closes now and says how it went; none when nothing is held.
  [[nodiscard]] Status close() {
    FileCalls* files = std::exchange(files_, nullptr);
    Handle handle = std::exchange(handle_, -1);
    if (files == nullptr) return DosError::none;
    return files->close(handle);
  }

 private:
  FileCalls* files_ = nullptr;
  Handle handle_ = -1;
};

// Takes what an opening gave into an owner: the handle, or the opening's refusal.
[[nodiscard]] inline Result<OwnedHandle> owned(FileCalls& files, Result<Handle> opened) {
  if (!opened) return opened.error();
  return OwnedHandle(files, *opened);
}

}  // namespace kel
