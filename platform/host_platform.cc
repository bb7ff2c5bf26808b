// The machine on the host: DOS paths resolved onto host folders, the state, files opened, read,
// written, renamed and deleted, each refusal mapped from the host's errno. The directory calls,
// the file details and the process calls have files of their own.
#include "platform/host_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "base/owned_fd.h"
#include "emulator/ending_signals.h"
#include "platform/dos_path.h"
#include "platform/host_directory.h"
#include "platform/host_files.h"

namespace kel {

namespace {

// The host entry in a folder whose name is the DOS name, ignoring case, and whether it is a
// symbolic link. An entry spelt in upper case wins; otherwise the first in name order, so the
// choice never changes between runs.
struct FoundEntry {
  std::string name;
  bool is_link = false;
  std::optional<struct stat> info;  // what the host said of it, when it was asked already
};

std::optional<FoundEntry> find_entry(DirectoryNames& names, const std::string& folder,
                                     const std::string& name) {
  std::string upper = dos_upper(name);
  struct stat info;
  std::optional<std::string> found = upper;
  if (::lstat((folder + "/" + upper).c_str(), &info) != 0) {
    found = names.find(folder, upper);
    if (!found || ::lstat((folder + "/" + *found).c_str(), &info) != 0) return std::nullopt;
  }
  if (S_ISLNK(info.st_mode)) return FoundEntry{*found, true, std::nullopt};
  return FoundEntry{*found, false, info};
}

// A DOS device opened: NUL is the host's null device, CON the terminal (the standard handles
// when the process has none); the printer and serial ports are not there, and DOS says so.
Result<Handle> open_device(const std::string& device, Access access) {
  int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  if (is_null_device(device)) {
    int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) return host_error(errno, device);
    return fd;
  }
  if (is_console_device(device)) {
    int fd = ::open("/dev/tty", flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
      fd = ::fcntl(access == Access::read ? STDIN_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return host_error(errno, device);
    return fd;
  }
  if (access == Access::read) {
    return Error::in_words("Read fault error reading device " + device, DosError::device_error);
  }
  return Error::in_words("Write fault error writing device " + device, DosError::write_fault);
}

}  // namespace

Result<std::unique_ptr<HostPlatform>> HostPlatform::open(const std::string& folder) {
  MachineStore store(folder);
  Result<MachineState> state = store.load();
  if (!state) return state.error();
  return std::unique_ptr<HostPlatform>(new HostPlatform(std::move(store), std::move(*state)));
}

HostPlatform::HostPlatform(MachineStore store, MachineState state)
    : store_(std::move(store)),
      state_(std::move(state)),
      names_(new DirectoryNames),
      locks_(new NameLocks(store_.folder())) {}

HostPlatform::~HostPlatform() = default;

Status HostPlatform::change_state(const std::function<Status(MachineState&)>& change) {
  return store_.update(change, state_);
}

char HostPlatform::current_drive() { return state_.current_drive; }

bool HostPlatform::drive_exists(char drive) { return state_.drives.count(dos_upper(drive)) > 0; }

Status HostPlatform::set_current_drive(char drive) {
  drive = dos_upper(drive);
  if (!drive_exists(drive)) return DosError::invalid_drive;
  return change_state([drive](MachineState& state) {
    if (!state.drives.count(drive)) return DosError::invalid_drive;
    state.current_drive = drive;
    return DosError::none;
  });
}

Result<std::string> HostPlatform::current_directory(char drive) {
  auto found = state_.drives.find(dos_upper(drive));
  if (found == state_.drives.end()) return DosError::invalid_drive;
  return found->second.current_directory;
}

Status HostPlatform::reload_state() {
  Result<MachineState> fresh = store_.load();
  if (!fresh) return fresh.error();
  state_ = std::move(*fresh);
  return DosError::none;
}

Result<ResolvedPath> HostPlatform::resolve(std::string_view dos_path) {
  DosPathParts path = split_dos_path(dos_path);
  char drive = path.drive.value_or(state_.current_drive);
  auto found = state_.drives.find(drive);
  if (found == state_.drives.end()) return DosError::invalid_drive;
  const Drive& mapped = found->second;
  std::vector<std::string> base;
  if (!path.absolute) base = split_dos_path(mapped.current_directory).parts;
  Result<std::vector<std::string>> parts = combine_dos_parts(base, path.parts);
  // A name DOS cannot spell, last in the path, by its host spelling (find_host_spellings).
  bool host_spelt = false;
  if (!parts && host_spellings_ && parts.error() == DosError::bad_name && !path.parts.empty()) {
    const std::string& last_part = path.parts.back();
    parts = combine_dos_parts(base, {path.parts.begin(), path.parts.end() - 1});
    if (!parts || last_part == "." || last_part == "..") return DosError::bad_name;
    parts->push_back(last_part);
    host_spelt = true;
  }
  if (!parts) return parts.error();

  ResolvedPath result;
  result.drive = drive;
  result.dos = std::string(1, drive) + ":";
  result.host = mapped.host_root;
  result.exists = true;
  result.is_directory = true;
  bool through_link = false;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const std::string& part = (*parts)[i];
    bool last = i + 1 == parts->size();
    if (last && host_spelt) {
      std::string host = result.host + "/" + part;
      struct stat info;
      if (::lstat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return DosError::bad_name;
      result.dos += "\\" + part;
      result.host = std::move(host);
      result.is_directory = false;
      break;
    }
    // A device name stands for the device in every directory; no host file is looked at.
    if (last) {
      if (std::optional<std::string> device = dos_device_name(part)) {
        result.dos = *device;
        result.host.clear();
        result.device = device;
        result.is_directory = false;
        return result;
      }
    }
    std::optional<FoundEntry> entry = find_entry(*names_, result.host, part);
    std::string name = entry ? entry->name : dos_upper(part);
    through_link |= entry && entry->is_link;
    result.dos += "\\" + name;
    result.host += "/" + name;
    struct stat info;
    bool present =
        entry && (entry->info ? (info = *entry->info, true) : host_stat(result.host, info));
    if (!last) {
      if (!present || !S_ISDIR(info.st_mode)) return DosError::path_not_found;
      continue;
    }
    result.exists = present;
    result.is_directory = present && S_ISDIR(info.st_mode);
  }
  if (parts->empty()) result.dos += "\\";
  // A link inside a drive must not lead a name outside of it. Without a link on the way, the
  // name is inside by construction and the costly check is spared.
  if (through_link) {
    std::string checked =
        result.exists ? result.host : result.host.substr(0, result.host.rfind('/'));
    if (!within(mapped.host_root, checked)) return DosError::access_denied;
  }
  return result;
}

Result<ResolvedPath> HostPlatform::existing_file(std::string_view dos_path) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path;
  if (!path->exists) return DosError::file_not_found;
  if (path->is_directory) return DosError::access_denied;
  return path;
}

Status HostPlatform::change_directory(std::string_view dos_path) {
  DosPathParts parts = split_dos_path(dos_path);
  if (!parts.absolute && parts.parts.empty()) return DosError::path_not_found;
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path)
    return path.error() == DosError::access_denied ? DosError::access_denied
                                                   : DosError::path_not_found;
  if (!path->exists || !path->is_directory) return DosError::path_not_found;
  if (::access(path->host.c_str(), X_OK) != 0) return DosError::access_denied;
  std::string directory = dos_upper(path->dos.substr(2));
  // DOS keeps no longer current directory; the state file would not be taken back.
  if (directory.size() > kLongestCurrentDirectory) return DosError::path_not_found;
  char drive = path->drive;
  return change_state([&](MachineState& state) {
    auto found = state.drives.find(drive);
    if (found == state.drives.end()) return DosError::path_not_found;
    found->second.current_directory = directory;
    return DosError::none;
  });
}

Result<Handle> HostPlatform::open_file(std::string_view dos_path, Access access) {
  Result<ResolvedPath> path = existing_file(dos_path);
  if (!path) return path.error();
  if (path->device) return open_device(*path->device, access);
  struct stat info;
  if (access != Access::read && host_stat(path->host, info) && is_read_only(info)) {
    return DosError::access_denied;
  }
  int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  int fd = ::open(path->host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return host_error(errno, path->dos);
  return fd;
}

Result<Handle> HostPlatform::create_file(std::string_view dos_path) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->device) return open_device(*path->device, Access::write);
  if (path->is_directory) return DosError::access_denied;
  struct stat info;
  if (path->exists && host_stat(path->host, info) && is_read_only(info)) {
    return DosError::access_denied;
  }
  int fd = ::open(path->host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return host_error(errno, path->dos, DosError::no_directory_entry);
  return fd;
}

Result<Handle> HostPlatform::create_new_file(std::string_view dos_path) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->exists) return DosError::already_exists;  // a device's name among them
  int fd = ::open(path->host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return host_error(errno, path->dos, DosError::no_directory_entry);
  return fd;
}

Result<std::size_t> HostPlatform::read(Handle handle, void* buffer, std::size_t size) {
  while (true) {
    ssize_t got = ::read(handle, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return host_error(errno);
  }
}

Result<std::size_t> HostPlatform::write(Handle handle, const void* buffer, std::size_t size) {
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = ::write(handle, bytes + done, size - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A full disk shows as a short write, as the DOS write service gives it.
    if (put == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return done;
    return host_error(errno);
  }
  return done;
}

Result<std::uint64_t> HostPlatform::seek(Handle handle, std::int64_t offset, Whence whence) {
  int how = whence == Whence::begin ? SEEK_SET : whence == Whence::current ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(handle, static_cast<off_t>(offset), how);
  if (at < 0) return host_error(errno);
  return static_cast<std::uint64_t>(at);
}

Status HostPlatform::truncate(Handle handle) {
  off_t at = ::lseek(handle, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(handle, at) != 0) return host_error(errno);
  return DosError::none;
}

Status HostPlatform::close(Handle handle) {
  if (locks_->release(handle)) return DosError::none;
  // The handle is the host descriptor itself, owned from here on only to be closed.
  if (!OwnedFd(handle).close()) return host_error(errno);
  return DosError::none;
}

bool HostPlatform::is_device(Handle handle) { return ::isatty(handle) == 1; }

Status HostPlatform::delete_file(std::string_view dos_path) {
  Result<ResolvedPath> path = existing_file(dos_path);
  if (!path) return path.error();
  if (path->device) return DosError::access_denied;
  struct stat info;
  if (host_stat(path->host, info) && is_read_only(info)) return DosError::access_denied;
  if (::unlink(path->host.c_str()) != 0) return host_error(errno, path->dos);
  return DosError::none;
}

Status HostPlatform::rename_file(std::string_view from, std::string_view to) {
  Result<ResolvedPath> source = existing_file(from);
  if (!source) return source.error();
  Result<ResolvedPath> target = resolve(to);
  if (!target) return target.error();
  if (source->device || target->device) return DosError::access_denied;
  if (source->drive != target->drive) return DosError::not_same_device;
  if (target->is_directory) return DosError::access_denied;
  if (::rename(source->host.c_str(), target->host.c_str()) != 0) {
    return host_error(errno, source->dos);
  }
  return DosError::none;
}

Status HostPlatform::rename_directory(std::string_view from, std::string_view to) {
  Result<ResolvedPath> source = resolve(from);
  if (!source) return source.error();
  if (!source->exists || !source->is_directory) return DosError::path_not_found;
  Result<ResolvedPath> target = resolve(to);
  if (!target) return target.error();
  if (target->device) return DosError::access_denied;
  if (source->drive != target->drive) return DosError::not_same_device;
  if (target->exists) return DosError::already_exists;
  if (source->host == state_.drives.at(source->drive).host_root) return DosError::access_denied;
  // Never onto an existing name, not even an empty directory that rename alone would replace.
  if (::renameat2(AT_FDCWD, source->host.c_str(), AT_FDCWD, target->host.c_str(),
                  RENAME_NOREPLACE) != 0) {
    if (errno == EINVAL) return DosError::access_denied;  // into itself
    return host_error(errno, source->dos);
  }
  return DosError::none;
}

// The emulator bridge's handler of those signals removes the host file with its scratch folders.
void HostPlatform::remove_on_ending_signal(std::string_view dos_path, bool removed) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path || path->device || path->host.empty()) return;
  if (removed) {
    emulator::remove_on_ending_signal(path->host);
  } else {
    emulator::forget_on_ending_signal(path->host);
  }
}

Result<Handle> HostPlatform::lock_name(std::string_view dos_path, LockWait wait) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->device) return DosError::access_denied;  // a device has no file to change
  Result<int> held = locks_->acquire(path->host, wait == LockWait::wait);
  if (!held) return held.error();
  return *held;
}

Result<std::uint64_t> HostPlatform::free_space(std::string_view dos_path) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->device) return DosError::access_denied;  // a device has no file to change
  std::string folder = path->host;
  if (!path->exists || !path->is_directory) folder = folder.substr(0, folder.find_last_of('/'));
  struct statvfs disk;
  if (::statvfs(folder.c_str(), &disk) != 0) return host_error(errno, path->dos);
  return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

}  // namespace kel
