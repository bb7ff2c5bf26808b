// The bridge's handler of SIGTERM and SIGHUP and what it works from: a few fixed slots, filled in
// before any signal needs them, so the handler allocates nothing and makes only system calls.
#include "emulator/ending_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/owned_fd.h"

namespace kel::emulator {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP};
// Scratch folders and the temporaries of the machine's commands (a pipe holds two at a time).
constexpr int kFolderSlots = 16;
constexpr int kChildSlots = 8;
// Deeper than any scratch folder goes (the emulator's home, a shot's machine in it).
constexpr int kDeepestFolder = 16;

struct FolderSlot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};

FolderSlot folders[kFolderSlots];
volatile sig_atomic_t children[kChildSlots] = {};
// The process that put the handler in place: a child forked from it before its program starts
// runs the handler too, and must not take its parent's folders.
volatile sig_atomic_t owner = 0;
struct sigaction before[2];  // how each signal was handled before the handler came
// The terminal's modes to put back, while a DOS line takes its keys one at a time.
struct termios terminal_modes {};
volatile sig_atomic_t terminal_changed = 0;
std::mutex slots_taken;  // between the threads that record; never taken by the handler

int signal_index(int signal_number) { return signal_number == SIGTERM ? 0 : 1; }

// Empties a folder and removes it, with system calls alone, never following a link; a file is
// removed alone. A folder's entries are read again after a round of removals, since a reading
// may skip some under them.
void remove_tree(int at, const char* name, int depth) {
  // OwnedFd's close is a bare system call, as safe in a signal handler as the rest.
  OwnedFd owned(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!owned.valid() && (errno == ENOTDIR || errno == ELOOP)) {
    ::unlinkat(at, name, 0);
    return;
  }
  if (owned.valid()) {
    int folder = owned.get();
    alignas(struct dirent64) char entries[4096];
    bool removed = true;
    for (int round = 0; removed && round < 8; ++round) {
      removed = false;
      if (::lseek(folder, 0, SEEK_SET) != 0) break;
      long got;
      while ((got = ::syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
        for (long offset = 0; offset < got;) {
          const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
          offset += entry->d_reclen;
          const char* entry_name = entry->d_name;
          if (std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0) continue;
          if (entry->d_type != DT_DIR && ::unlinkat(folder, entry_name, 0) == 0) {
            removed = true;
          } else if ((entry->d_type == DT_DIR || errno == EISDIR) && depth > 0) {
            remove_tree(folder, entry_name, depth - 1);
            removed = true;
          }
        }
      }
    }
    owned.reset();
  }
  ::unlinkat(at, name, AT_REMOVEDIR);
}

void end_cleanly(int signal_number) {
  if (::getpid() == owner && terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_modes);
  if (::getpid() == owner) {
    for (volatile sig_atomic_t& child : children) {
      pid_t pid = child;
      if (pid <= 0) continue;
      // Its process group: a sandbox around the emulator and the emulator inside.
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    for (FolderSlot& folder : folders) {
      if (folder.used) remove_tree(AT_FDCWD, folder.path, kDeepestFolder);
    }
  }
  // Blocked until the handler returns, the signal then ends the process as it would have.
  ::sigaction(signal_number, &before[signal_index(signal_number)], nullptr);
  ::raise(signal_number);
}

// Called with slots_taken held.
void put_handler_in_place() {
  if (owner == ::getpid()) return;
  for (int signal_number : kEndingSignals) {
    struct sigaction found {};
    if (::sigaction(signal_number, nullptr, &found) != 0) continue;
    bool ours = !(found.sa_flags & SA_SIGINFO) && found.sa_handler == end_cleanly;
    if (!ours) before[signal_index(signal_number)] = found;
    // A signal the process was told to ignore (nohup) does not end it, so leaves nothing.
    if (!(found.sa_flags & SA_SIGINFO) && found.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = end_cleanly;
    ::sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) ::sigaddset(&action.sa_mask, other);
    ::sigaction(signal_number, &action, nullptr);
  }
  owner = ::getpid();
}

}  // namespace

void remove_on_ending_signal(const std::string& folder) {
  if (folder.empty() || folder.size() >= PATH_MAX) return;
  std::lock_guard<std::mutex> hold(slots_taken);
  put_handler_in_place();
  for (FolderSlot& slot : folders) {
    if (slot.used) continue;
    std::memcpy(slot.path, folder.c_str(), folder.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used = 1;
    return;
  }
}

void forget_on_ending_signal(const std::string& folder) {
  std::lock_guard<std::mutex> hold(slots_taken);
  for (FolderSlot& slot : folders) {
    if (slot.used && folder == slot.path) {
      slot.used = 0;
      return;
    }
  }
}

void kill_on_ending_signal(pid_t child) {
  if (child <= 0) return;
  std::lock_guard<std::mutex> hold(slots_taken);
  put_handler_in_place();
  for (volatile sig_atomic_t& slot : children) {
    if (slot > 0) continue;
    slot = child;
    return;
  }
}

void restore_terminal_on_ending_signal(const struct termios& modes) {
  std::lock_guard<std::mutex> hold(slots_taken);
  put_handler_in_place();
  terminal_changed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminal_modes = modes;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminal_changed = 1;
}

void forget_terminal_on_ending_signal() { terminal_changed = 0; }

void forget_child_on_ending_signal(pid_t child) {
  std::lock_guard<std::mutex> hold(slots_taken);
  for (volatile sig_atomic_t& slot : children) {
    if (slot == child) slot = 0;
  }
}

}  // namespace kel::emulator
