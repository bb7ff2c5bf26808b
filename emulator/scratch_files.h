// The few host file services the emulator bridge needs for its scratch folder, each resource
// owned by a type that gives it back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/owned_fd.h"

namespace kel::emulator {

// The name with which the bridge's scratch folders begin, in the host's temporary folder.
inline constexpr std::string_view kScratchPrefix = "kel-dos-";

// A new folder under the host's temporary folder, removed with all it holds when it goes. It is
// locked while it lives, so that one whose owner was killed can be told from one in use.
class ScratchFolder {
 public:
  // Gives an empty path (and errno set) when no folder can be made.
  static ScratchFolder make(std::string_view prefix);
  ~ScratchFolder();
  ScratchFolder(ScratchFolder&& other) noexcept
      : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
    other.path_.clear();
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ScratchFolder& operator=(ScratchFolder&&) = delete;

  const std::string& path() const { return path_; }

 private:
  ScratchFolder(std::string path, OwnedFd lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  std::string path_;
  OwnedFd lock_;
};

// The scratch folders of this user in the host's temporary folder that no living run holds:
// left by runs that were killed.
std::vector<std::string> abandoned_scratch_folders();
// Removes such a folder with all it holds, unless a run holds it after all; true when gone.
bool remove_abandoned_scratch_folder(const std::string& path);

// Writes a whole file anew; false (errno set) when it could not be written whole.
[[nodiscard]] bool write_host_file(const std::string& path, std::string_view bytes);
// Reads a whole file, at most limit bytes of it.
[[nodiscard]] std::optional<std::string> read_host_file(const std::string& path, std::size_t limit);
// Writes every byte to the descriptor, going on after short writes.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);
// Copies what is left to read of one descriptor into a file descriptor.
[[nodiscard]] bool copy_rest(int from, int to);

}  // namespace kel::emulator
