// The machine's refusals mapped onto the suite's failure numbers, disk errors first.
#include "shared/dos_failures.h"

#include "shared/failure.h"

namespace kel {

int critical_disk_failure(DosError error) {
  switch (error) {
    case DosError::write_protected:
      return failure::permission_denied;
    case DosError::not_ready:
      return failure::disk_not_ready;
    case DosError::bad_media:
      return failure::disk_media_error;
    case DosError::write_fault:
      return failure::device_fault;
    case DosError::device_error:
      return failure::device_io_error;
    default:
      return 0;
  }
}

int opening_failure(DosError error, FileMode mode) {
  if (int critical = critical_disk_failure(error)) return critical;
  switch (error) {
    case DosError::path_not_found:
      return failure::path_not_found;
    case DosError::invalid_drive:
      return failure::device_unavailable;
    case DosError::bad_name:
      return failure::bad_file_name;
    case DosError::sharing_violation:
    case DosError::lock_violation:
      return failure::permission_denied;
    case DosError::access_denied:
      return failure::path_file_access_error;
    case DosError::no_handles:
      if (mode == FileMode::read) return failure::file_not_found;
      if (mode == FileMode::write_anew) return failure::too_many_files;
      return failure::path_file_access_error;
    case DosError::no_directory_entry:
      if (mode != FileMode::read) return failure::too_many_files;
      break;
    default:
      break;
  }
  // Any other refusal.
  if (mode == FileMode::read) return failure::file_not_found;
  if (mode == FileMode::write_anew) return failure::too_many_files;
  return failure::path_file_access_error;
}

int transfer_failure(DosError error) {
  if (int critical = critical_disk_failure(error)) return critical;
  if (error == DosError::sharing_violation || error == DosError::lock_violation) {
    return failure::permission_denied;
  }
  return failure::path_file_access_error;
}

}  // namespace kel
