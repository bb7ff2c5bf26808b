// The one place a host errno becomes a refusal of the machine: its DOS error, and the errno and
// the path kept beside it for the message.
#include "platform/host_error.h"

#include <cerrno>
#include <cstring>

namespace kel {

DosError dos_error_from_errno(int error) {
  switch (error) {
    case 0:
      return DosError::none;
    case ENOENT:
      return DosError::file_not_found;
    case ENOTDIR:
      return DosError::path_not_found;
    case EMFILE:
    case ENFILE:
      return DosError::no_handles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return DosError::access_denied;
    case EBADF:
      return DosError::invalid_handle;
    case ENOMEM:
    case EAGAIN:
      return DosError::out_of_memory;
    case ENOEXEC:
      return DosError::bad_format;
    case EXDEV:
      return DosError::not_same_device;
    case EROFS:
      return DosError::write_protected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::disk_full;
    case ETXTBSY:
      return DosError::sharing_violation;
    case EEXIST:
      return DosError::already_exists;
    case ENOTEMPTY:
      return DosError::directory_not_empty;
    case ENAMETOOLONG:
    case EINVAL:
      return DosError::bad_name;
    case EIO:
      return DosError::device_error;
    case ENXIO:
    case ENODEV:
      return DosError::not_ready;
    default:
      return DosError::device_error;
  }
}

Error host_error(int error, std::string_view subject, DosError when_full) {
  DosError code =
      error == ENOSPC && when_full != DosError::none ? when_full : dos_error_from_errno(error);
  return Error::from_host(code, error, subject);
}

Error host_refusal(std::string_view doing, const std::string& path, int error) {
  return Error::in_words(std::string(doing) + path + ": " + std::strerror(error),
                         DosError::device_error, error, path);
}

}  // namespace kel
