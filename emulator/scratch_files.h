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

// How the names of one machine's scratch folders begin: kScratchPrefix, a short hash of the
// machine folder's real path (the same however the folder is named) and a dash.
std::string machine_scratch_prefix(const std::string& machine_folder);

// A new folder of the machine's under the host's temporary folder, removed with all it holds when
// it goes, also when SIGTERM or SIGHUP ends the process. It is locked while it lives, so that one
// whose owner was killed can be told from one in use.
//
// It lies in the temporary folder rather than in the machine folder: its path is handed to the
// emulator as a mount, which wants it short and free of blanks and quotes (a machine folder may
// be neither), and a drive of the machine may be a host folder that holds the machine folder,
// which would put the launcher and its requests within reach of the programs.
class ScratchFolder {
 public:
  // Gives an empty path (and errno set) when no folder can be made.
  static ScratchFolder make(const std::string& machine_folder);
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

// The machine's scratch folders in the host's temporary folder that are this user's own and no
// living run holds: left by runs that were killed. Links are never taken for folders.
std::vector<std::string> abandoned_scratch_folders(const std::string& machine_folder);
// Removes such a folder with all it holds, unless a run holds it after all or it is no longer
// the user's own folder; true when gone.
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
