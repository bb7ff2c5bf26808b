// The host machine's file details: size, time, permission bits, the read-only bit and DOS's
// attributes, read and set by DOS path or on an open file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/host_attributes.h"
#include "platform/host_error.h"
#include "platform/host_files.h"
#include "platform/host_platform.h"

namespace kel {

Result<FileInfo> HostPlatform::file_info(std::string_view dos_path) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->device) {
    FileInfo device;
    device.is_device = true;
    device.modified = static_cast<std::int64_t>(std::time(nullptr));
    return device;
  }
  struct stat info;
  if (!path->exists || !host_stat(path->host, info)) return DosError::file_not_found;
  return file_info_from_stat(info);
}

Status HostPlatform::set_read_only(std::string_view dos_path, bool read_only) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->device) return DosError::access_denied;  // a device has no file to change
  struct stat info;
  if (!path->exists || !host_stat(path->host, info)) return DosError::file_not_found;
  mode_t mode = info.st_mode & 07777;
  mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (::chmod(path->host.c_str(), mode) != 0) return host_error(errno, path->dos);
  return DosError::none;
}

Result<DosAttributes> HostPlatform::dos_attributes(std::string_view dos_path) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->device) return DosError::access_denied;  // a device has no file to ask
  if (!path->exists) return DosError::file_not_found;
  return host_dos_attributes(path->host, path->dos);
}

Status HostPlatform::set_dos_attributes(std::string_view dos_path,
                                        const DosAttributeChange& change) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->device) return DosError::access_denied;  // a device has no file to change
  if (!path->exists) return DosError::file_not_found;
  if (path->dos.size() <= 3) return DosError::access_denied;  // a drive's root is no entry
  return set_host_dos_attributes(path->host, path->dos, change);
}

Status HostPlatform::set_unix_mode(std::string_view dos_path, std::uint32_t mode) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->device) return DosError::access_denied;  // a device has no file to change
  if (!path->exists) return DosError::file_not_found;
  if (::chmod(path->host.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
    return host_error(errno, path->dos);
  }
  return DosError::none;
}

Status HostPlatform::set_modified(std::string_view dos_path, std::int64_t modified) {
  Result<ResolvedPath> path = resolve(dos_path);
  if (!path) return path.error();
  if (path->device) return DosError::access_denied;  // a device has no file to change
  if (!path->exists) return DosError::file_not_found;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(modified);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path->host.c_str(), times, 0) != 0) return host_error(errno, path->dos);
  return DosError::none;
}

bool HostPlatform::set_file_details(Handle handle, std::int64_t modified,
                                    std::optional<std::uint32_t> unix_mode) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(modified);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::futimens(handle, times) != 0) return false;
  return !unix_mode || ::fchmod(handle, static_cast<mode_t>(*unix_mode & 07777)) == 0;
}

}  // namespace kel
