// A directory handle on the host: a folder held open, its files made, named, renamed and given
// their details relative to it, under the DOS name rules the resolver keeps.
#include "platform/host_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/dos_path.h"
#include "platform/host_error.h"
#include "platform/host_files.h"

namespace kel {

namespace {

// The permission bits a file made with 0666 gets, from the process's mask, which the kernel
// tells without changing it; nothing where it does not tell.
std::optional<mode_t> new_file_mode() {
  static const std::optional<mode_t> mode = []() -> std::optional<mode_t> {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) != 0) continue;
      try {
        return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }();
  return mode;
}

// A host folder held open, its entries reached relative to it: one lookup of the folder for the
// whole handle, and for each name a look at its upper-case spelling, then the folder's kept
// listing only when that is not there.
class HostDirectory : public DirectoryHandle {
 public:
  HostDirectory(OwnedFd folder, std::string root, std::string host, std::string dos,
                DirectoryNames::FolderId id, DirectoryNames& names)
      : folder_(std::move(folder)),
        root_(std::move(root)),
        host_(std::move(host)),
        dos_(std::move(dos)),
        id_(id),
        names_(names) {}

  const std::string& dos() const override { return dos_; }

  Result<Handle> create_new_file(std::string_view name) override {
    if (!single(name)) return DosError::bad_name;
    std::string upper = dos_upper(name);
    struct stat info;
    if (spelling(upper, info)) return DosError::already_exists;
    int fd = ::openat(folder_.get(), upper.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return host_error(errno, path_of(upper), DosError::no_directory_entry);
    return fd;
  }

  Result<std::optional<Handle>> create_unnamed_file() override {
    if (unnamed_refused_.load(std::memory_order_relaxed)) return std::optional<Handle>();
    int fd = ::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return std::optional<Handle>(fd);
    // A file system that makes no such files says so every time: it is not asked again.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      unnamed_refused_.store(true, std::memory_order_relaxed);
      return std::optional<Handle>();
    }
    return host_error(errno, dos_, DosError::no_directory_entry);
  }

  Status name_unnamed_file(Handle file, std::string_view name) override {
    if (!single(name)) return DosError::bad_name;
    std::string upper = dos_upper(name);
    struct stat info;
    if (spelling(upper, info)) return DosError::already_exists;
    // The descriptor itself is linked where the host allows it, which spares the walk of a path
    // under /proc; elsewhere that needs a privilege, and its link under /proc does not.
    if (!empty_path_refused_.load(std::memory_order_relaxed)) {
      if (::linkat(file, "", folder_.get(), upper.c_str(), AT_EMPTY_PATH) == 0) {
        return DosError::none;
      }
      if (errno != ENOENT && errno != EPERM) return host_error(errno, path_of(upper));
      empty_path_refused_.store(true, std::memory_order_relaxed);
    }
    std::string open_file = "/proc/self/fd/" + std::to_string(file);
    if (::linkat(AT_FDCWD, open_file.c_str(), folder_.get(), upper.c_str(), AT_SYMLINK_FOLLOW) !=
        0) {
      return host_error(errno, path_of(upper));
    }
    return DosError::none;
  }

  Status rename_file(std::string_view from, std::string_view to) override {
    if (!single(to)) return DosError::bad_name;
    struct stat info;
    Result<std::string> source = existing(from, info);
    if (!source) return source.error();
    if (S_ISDIR(info.st_mode)) return DosError::access_denied;
    std::string upper = dos_upper(to);
    std::optional<std::string> target = spelling(upper, info);
    if (target && followed(*target, info) == DosError::none && S_ISDIR(info.st_mode)) {
      return DosError::access_denied;
    }
    std::string onto = target.value_or(upper);
    if (::renameat(folder_.get(), source->c_str(), folder_.get(), onto.c_str()) != 0) {
      return host_error(errno, path_of(*source));
    }
    return DosError::none;
  }

  Result<std::optional<std::string>> swap_files(std::string_view from,
                                                std::string_view to) override {
    if (swap_refused_.load(std::memory_order_relaxed)) return std::optional<std::string>();
    if (!single(from) || !single(to)) return DosError::bad_name;
    // The file swapped in is one made here under its upper-case name, so it needs no lookup.
    std::string source = dos_upper(from);
    struct stat info;
    // A link in the way is replaced by a rename, as before; only a plain file is swapped.
    std::optional<std::string> target = spelling(dos_upper(to), info);
    if (!target || !S_ISREG(info.st_mode)) return std::optional<std::string>();
    // Swapping spares the write-out of the new file's blocks that some file systems force when
    // a rename replaces a file, which costs a small file many times its making.
    if (::renameat2(folder_.get(), source.c_str(), folder_.get(), target->c_str(),
                    RENAME_EXCHANGE) != 0) {
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        swap_refused_.store(true, std::memory_order_relaxed);
        return std::optional<std::string>();
      }
      if (errno == ENOENT) return std::optional<std::string>();
      return host_error(errno, path_of(source));
    }
    return std::optional<std::string>(std::move(*target));
  }

  Result<std::optional<Handle>> reopen_file(std::string_view name, std::uint64_t size,
                                            std::optional<std::uint32_t> unix_mode) override {
    if (!single(name)) return DosError::bad_name;
    std::optional<mode_t> fresh = new_file_mode();
    std::optional<gid_t> group = new_file_group();
    if (!fresh || !group) return std::optional<Handle>();
    // The temporary was made here under its upper-case name. A lease another holds would make
    // the open wait for it; it is refused instead.
    std::string upper = dos_upper(name);
    OwnedFd file(
        ::openat(folder_.get(), upper.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return std::optional<Handle>();
    // Written over, it must not show under another name or to an owner a new file would not
    // have, nor keep attributes a new file would not get.
    struct stat info;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        info.st_uid != owner_ || info.st_gid != *group ||
        ::flistxattr(file.get(), nullptr, 0) != 0) {
      return std::optional<Handle>();
    }
    // Nor may a program that holds it open see it change: the kernel grants a write lease only
    // to the one open file of its file.
    if (::fcntl(file.get(), F_SETLEASE, F_WRLCK) != 0) return std::optional<Handle>();
    (void)::fcntl(file.get(), F_SETLEASE, F_UNLCK);
    // A write that ends inside a page of old bytes reads that page first, from the disk unless
    // it is in memory, which would cost more than the file made anew.
    static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::uint64_t last = size / page * page;
    if (size % page != 0 && last < static_cast<std::uint64_t>(info.st_size)) {
      char byte;
      iovec into{&byte, 1};
      if (::preadv2(file.get(), &into, 1, static_cast<off_t>(last), RWF_NOWAIT) < 0) {
        return std::optional<Handle>();
      }
    }
    if (static_cast<std::uint64_t>(info.st_size) > size &&
        ::ftruncate(file.get(), static_cast<off_t>(size)) != 0) {
      return std::optional<Handle>();
    }
    mode_t wanted = unix_mode ? static_cast<mode_t>(*unix_mode & 07777) : *fresh;
    if ((info.st_mode & 07777) != wanted && ::fchmod(file.get(), wanted) != 0) {
      return std::optional<Handle>();
    }
    return std::optional<Handle>(file.release());
  }

  Result<std::optional<std::string>> same_file(std::string_view name, std::string_view bytes,
                                               std::int64_t modified,
                                               std::optional<std::uint32_t> unix_mode) override {
    if (!single(name)) return DosError::bad_name;
    std::optional<mode_t> fresh = new_file_mode();
    std::optional<gid_t> group = new_file_group();
    if (!fresh || !group) return std::optional<std::string>();
    mode_t wanted = unix_mode ? static_cast<mode_t>(*unix_mode & 07777) : *fresh;
    struct stat info;
    std::optional<std::string> spelt = spelling(dos_upper(name), info);
    if (!spelt || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != owner_ ||
        info.st_gid != *group || (info.st_mode & 07777) != wanted ||
        static_cast<std::uint64_t>(info.st_size) != bytes.size() ||
        info.st_mtim.tv_sec != static_cast<time_t>(modified) || info.st_mtim.tv_nsec != 0) {
      return std::optional<std::string>();
    }
    // Read without its access time changed, which a file written again would not get either.
    OwnedFd file(
        ::openat(folder_.get(), spelt->c_str(), O_RDONLY | O_NOFOLLOW | O_NOATIME | O_CLOEXEC));
    if (!file.valid() || ::flistxattr(file.get(), nullptr, 0) != 0) {
      return std::optional<std::string>();
    }
    char piece[16384];
    std::size_t at = 0;
    while (true) {
      ssize_t got = ::read(file.get(), piece, sizeof piece);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::optional<std::string>();
      if (got == 0) break;
      std::size_t size = static_cast<std::size_t>(got);
      if (size > bytes.size() - at || bytes.compare(at, size, piece, size) != 0) {
        return std::optional<std::string>();
      }
      at += size;
    }
    if (at != bytes.size()) return std::optional<std::string>();
    return spelt;
  }

  Status delete_file(std::string_view name) override {
    struct stat info;
    Result<std::string> found = existing(name, info);
    if (!found) return found.error();
    if (S_ISDIR(info.st_mode)) return DosError::access_denied;
    if (is_read_only(info)) return DosError::access_denied;
    if (::unlinkat(folder_.get(), found->c_str(), 0) != 0)
      return host_error(errno, path_of(*found));
    return DosError::none;
  }

  Status set_modified(std::string_view name, std::int64_t modified) override {
    struct stat info;
    Result<std::string> found = existing(name, info);
    if (!found) return found.error();
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(modified);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (::utimensat(folder_.get(), found->c_str(), times, 0) != 0) {
      return host_error(errno, path_of(*found));
    }
    return DosError::none;
  }

  Status set_unix_mode(std::string_view name, std::uint32_t mode) override {
    struct stat info;
    Result<std::string> found = existing(name, info);
    if (!found) return found.error();
    if (::fchmodat(folder_.get(), found->c_str(), static_cast<mode_t>(mode & 07777), 0) != 0) {
      return host_error(errno, path_of(*found));
    }
    return DosError::none;
  }

 private:
  // The DOS path of a name in this directory, for a refusal's message.
  std::string path_of(const std::string& name) const {
    return dos_.back() == '\\' ? dos_ + name : dos_ + "\\" + name;
  }

  // One name, not a path: no separator, not "." or "..", and no device's name, which stands for
  // the device in every directory and never for a file here.
  static bool single(std::string_view name) {
    return name.find_first_of("\\/") == std::string_view::npos && is_valid_dos_name(name) &&
           !dos_device_name(name);
  }

  // The host spelling of the entry the name stands for, as the resolver would find it, with
  // what the host says of the entry itself (a link not followed).
  std::optional<std::string> spelling(const std::string& upper, struct stat& info) {
    // The kept listing answers a name that is not there without asking the disk, which for a
    // name that never was costs a search of the folder.
    std::optional<std::string> listed;
    if (names_.listed(host_, id_, upper, listed)) {
      if (listed && ::fstatat(folder_.get(), listed->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        listed.reset();
      }
      return listed;
    }
    if (::fstatat(folder_.get(), upper.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return upper;
    std::optional<std::string> found = names_.find(host_, id_, upper);
    if (!found || ::fstatat(folder_.get(), found->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
    return found;
  }

  // The group a file made here gets: the folder's where it hands its group on, else the
  // process's; nothing where a new file would take attributes from the folder's default access
  // list, which a file written over would not have.
  std::optional<gid_t> new_file_group() {
    std::call_once(group_known_, [&] {
      struct stat info;
      if (::fstat(folder_.get(), &info) != 0) return;
      if (::fgetxattr(folder_.get(), "system.posix_acl_default", nullptr, 0) >= 0 ||
          (errno != ENODATA && errno != ENOTSUP)) {
        return;
      }
      group_ = (info.st_mode & S_ISGID) ? info.st_gid : ::getegid();
    });
    return group_;
  }

  // Follows a link to what it names, as every lookup of a path does: nowhere is no file, and
  // outside the drive is refused.
  Status followed(const std::string& name, struct stat& info) {
    if (!S_ISLNK(info.st_mode)) return DosError::none;
    if (::fstatat(folder_.get(), name.c_str(), &info, 0) != 0) return DosError::file_not_found;
    return within(root_, host_ + "/" + name) ? DosError::none : DosError::access_denied;
  }

  // The host spelling of the existing entry of one name, followed, with what the host says of it
  // in info.
  Result<std::string> existing(std::string_view name, struct stat& info) {
    if (!single(name)) return DosError::bad_name;
    std::optional<std::string> spelt = spelling(dos_upper(name), info);
    if (!spelt) return DosError::file_not_found;
    Status reached = followed(*spelt, info);
    if (reached.failed()) return reached;
    return std::move(*spelt);
  }

  OwnedFd folder_;
  const std::string root_;  // the drive's host folder
  const std::string host_;
  const std::string dos_;
  const DirectoryNames::FolderId id_;
  DirectoryNames& names_;
  std::atomic<bool> unnamed_refused_{false};
  std::atomic<bool> swap_refused_{false};
  std::atomic<bool> empty_path_refused_{false};  // linking a descriptor needs a privilege here
  const uid_t owner_ = ::geteuid();              // of every file made here
  std::once_flag group_known_;
  std::optional<gid_t> group_;
};

}  // namespace

std::unique_ptr<DirectoryHandle> open_host_directory(OwnedFd folder, std::string root,
                                                     std::string host, std::string dos,
                                                     DirectoryNames::FolderId id,
                                                     DirectoryNames& names) {
  return std::unique_ptr<DirectoryHandle>(new HostDirectory(
      std::move(folder), std::move(root), std::move(host), std::move(dos), id, names));
}

}  // namespace kel
