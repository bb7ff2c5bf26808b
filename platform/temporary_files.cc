// Owned temporaries: the lock on the name comes before the file and goes after it, so a file of
// a known kind whose lock can be had has no owner left.
#include "platform/temporary_files.h"

#include <cctype>
#include <utility>

#include "platform/dos_path.h"

namespace kel {

namespace {

constexpr std::string_view kKinds[] = {kPkzipTemporary, kPkunzipTemporary, kCopyTemporary,
                                       kPipeTemporary};
constexpr int kMostNumbers = 10000;

bool starts_without_case(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != start[i]) return false;
  }
  return true;
}

}  // namespace

bool is_temporary_name(std::string_view name, std::string_view kind) {
  if (!starts_without_case(name, kind)) return false;
  std::string_view rest = name.substr(kind.size());
  std::size_t digits = 0;
  while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
  return digits > 0 && digits <= 5 && starts_without_case(rest.substr(digits), ".TMP") &&
         rest.size() == digits + 4;
}

bool is_any_temporary_name(std::string_view name) {
  for (std::string_view kind : kKinds) {
    if (is_temporary_name(name, kind)) return true;
  }
  return false;
}

Status OwnedTemporary::create(const std::string& directory) {
  discard();
  for (int number = 1; number < kMostNumbers; ++number) {
    std::string name = directory + std::string(kind_) + std::to_string(number) + ".TMP";
    Result<Handle> locked = platform_.lock_name(name, LockWait::no_wait);
    if (!locked) {
      if (locked.error() == DosError::lock_violation) continue;  // another owner's, in use
      return locked.error();
    }
    HeldLock lock(platform_, *locked);
    Result<Handle> created = platform_.create_new_file(name);
    if (created) {
      handle_ = OwnedHandle(platform_, *created);
      name_ = name;
      lock_ = std::move(lock);
      platform_.remove_on_ending_signal(name_, true);
      return DosError::none;
    }
    if (created.error() != DosError::already_exists) return created.error();
  }
  return DosError::no_directory_entry;
}

Status OwnedTemporary::close() { return handle_.close(); }

Status OwnedTemporary::rename_onto(std::string_view target) {
  Status closed = close();
  if (closed != DosError::none) return closed;
  Status renamed = platform_.rename_file(name_, target);
  if (renamed != DosError::none) return renamed;
  // Forgotten while the lock still keeps the name from a new owner.
  platform_.remove_on_ending_signal(name_, false);
  name_.clear();
  lock_.release();
  return DosError::none;
}

HeldLock OwnedTemporary::keep() {
  (void)close();
  if (!name_.empty()) platform_.remove_on_ending_signal(name_, false);
  name_.clear();
  return std::move(lock_);
}

void OwnedTemporary::discard() {
  (void)close();
  if (!name_.empty()) {
    (void)platform_.delete_file(name_);
    platform_.remove_on_ending_signal(name_, false);
  }
  name_.clear();
  lock_.release();
}

bool is_stale_temporary(FileCalls& platform, const std::string& dos_path) {
  std::string_view name = dos_path;
  std::size_t cut = name.find_last_of("\\:");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (!is_any_temporary_name(name)) return false;
  // The lock, had at once, is given back as this returns.
  return owned(platform, platform.lock_name(dos_path, LockWait::no_wait)).ok();
}

std::size_t remove_stale_temporaries(FileCalls& platform, const std::string& directory,
                                     std::string_view kind) {
  std::string pattern = kind.empty() ? "*.TMP" : std::string(kind) + "*.TMP";
  Result<std::vector<DirEntry>> entries =
      platform.list_directory(directory.empty() ? "." : directory, pattern);
  if (!entries) return 0;
  return remove_stale_temporaries(platform, directory, *entries, kind);
}

std::size_t remove_stale_temporaries(FileCalls& platform, const std::string& directory,
                                     const std::vector<DirEntry>& entries, std::string_view kind) {
  std::size_t removed = 0;
  for (const DirEntry& entry : entries) {
    if (entry.info.is_directory) continue;
    if (!kind.empty() ? !is_temporary_name(entry.name, kind) : !is_any_temporary_name(entry.name)) {
      continue;
    }
    std::string path = directory + entry.name;
    // The lock is held across the delete, so no new owner can take the name meanwhile.
    Result<Handle> locked = platform.lock_name(path, LockWait::no_wait);
    if (!locked) continue;
    HeldLock lock(platform, *locked);
    if (platform.delete_file(path) == DosError::none) ++removed;
  }
  return removed;
}

}  // namespace kel
