// Temporary files that say whose they are and whether their owner still lives: a name of the
// owner's kind ("PKZ12.TMP": a kind, a number, ".TMP") and the machine's lock on that name, held
// while the file lives. A temporary of a known kind whose lock is free was left by a run that
// ended before it could clean up, and may go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_calls.h"
#include "platform/owned_handle.h"

namespace kel {

// The kinds of temporary that the suite, the interpreter and the archivers make.
inline constexpr std::string_view kPkzipTemporary = "PKZ";
inline constexpr std::string_view kPkunzipTemporary = "PKUZ";
inline constexpr std::string_view kCopyTemporary = "KCOPY";
// What one command of a pipeline writes for the next to read.
inline constexpr std::string_view kPipeTemporary = "KPIPE";

// A lock of the machine held by a handle, given back when this goes. Moves, never copies.
class HeldLock {
 public:
  HeldLock() = default;
  HeldLock(FileCalls& platform, Handle handle) : handle_(platform, handle) {}

  bool held() const { return handle_.held(); }
  void release() { handle_.reset(); }

 private:
  OwnedHandle handle_;
};

// Whether a file name (no directory) is one of the kind's temporaries; any_kind takes every kind.
bool is_temporary_name(std::string_view name, std::string_view kind);
bool is_any_temporary_name(std::string_view name);

// A new temporary of the kind in the directory (a DOS prefix such as "C:\GAMES\", or "" for the
// current directory), open for reading and writing and locked while this lives. It is deleted
// when this goes, unless kept, and also when SIGTERM or SIGHUP ends the process meanwhile.
class OwnedTemporary {
 public:
  OwnedTemporary(FileCalls& platform, std::string_view kind) : platform_(platform), kind_(kind) {}
  ~OwnedTemporary() { discard(); }
  OwnedTemporary(const OwnedTemporary&) = delete;
  OwnedTemporary& operator=(const OwnedTemporary&) = delete;

  [[nodiscard]] Status create(const std::string& directory);
  Handle handle() const { return handle_.get(); }
  const std::string& name() const { return name_; }
  // Closes the file; the lock stays until the file is renamed, kept or gone.
  [[nodiscard]] Status close();
  // Renames the whole file onto its target, replacing one that is there.
  [[nodiscard]] Status rename_onto(std::string_view target);
  // Hands the file and its lock on; this no longer deletes it.
  HeldLock keep();
  // Closes and deletes the file.
  void discard();

 private:
  FileCalls& platform_;
  std::string_view kind_;
  OwnedHandle handle_;
  std::string name_;
  HeldLock lock_;
};

// Whether the file (a DOS path) is a temporary of a known kind that its owner left: its lock is
// free. A temporary whose owner still works is never stale.
bool is_stale_temporary(FileCalls& platform, const std::string& dos_path);

// Deletes the stale temporaries of the kind (every kind when kind is empty) in the directory,
// a DOS prefix as above; gives how many went.
std::size_t remove_stale_temporaries(FileCalls& platform, const std::string& directory,
                                     std::string_view kind = {});
// The same among entries of the directory the caller has listed already, so that a folder of
// many files is not listed twice.
std::size_t remove_stale_temporaries(FileCalls& platform, const std::string& directory,
                                     const std::vector<DirEntry>& entries,
                                     std::string_view kind = {});

}  // namespace kel
