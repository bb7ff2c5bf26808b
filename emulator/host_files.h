// The few host file services the emulator bridge needs for its scratch folder, each resource
// owned by a type that gives it back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/owned_fd.h"

namespace kel::emulator {

// A new folder under the host's temporary folder, removed with all it holds when it goes.
class ScratchFolder {
 public:
  // Gives an empty path (and errno set) when no folder can be made.
  static ScratchFolder make(std::string_view prefix);
  ~ScratchFolder();
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ScratchFolder& operator=(ScratchFolder&&) = delete;

  const std::string& path() const { return path_; }

 private:
  explicit ScratchFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Writes a whole file anew; false (errno set) when it could not be written whole.
[[nodiscard]] bool write_host_file(const std::string& path, std::string_view bytes);
// Reads a whole file, at most limit bytes of it.
[[nodiscard]] std::optional<std::string> read_host_file(const std::string& path, std::size_t limit);
// Writes every byte to the descriptor, going on after short writes.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);
// Copies what is left to read of one descriptor into a file descriptor.
[[nodiscard]] bool copy_rest(int from, int to);

}  // namespace kel::emulator
