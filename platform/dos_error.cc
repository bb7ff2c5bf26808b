// The machine's refusals by name, for messages and the tests' reports.
#include "platform/dos_error.h"

namespace kel {

std::string_view describe(DosError error) {
  switch (error) {
    case DosError::none:
      return "no error";
    case DosError::file_not_found:
      return "file not found";
    case DosError::path_not_found:
      return "path not found";
    case DosError::no_handles:
      return "too many open files";
    case DosError::access_denied:
      return "access denied";
    case DosError::invalid_handle:
      return "invalid handle";
    case DosError::out_of_memory:
      return "insufficient memory";
    case DosError::bad_format:
      return "not a program that can be run";
    case DosError::invalid_drive:
      return "invalid drive";
    case DosError::current_directory:
      return "directory is current";
    case DosError::not_same_device:
      return "not the same device";
    case DosError::no_more_files:
      return "no more files";
    case DosError::write_protected:
      return "write protected";
    case DosError::not_ready:
      return "drive not ready";
    case DosError::bad_media:
      return "unknown media";
    case DosError::write_fault:
      return "write fault";
    case DosError::device_error:
      return "device error";
    case DosError::sharing_violation:
      return "sharing violation";
    case DosError::lock_violation:
      return "lock violation";
    case DosError::disk_full:
      return "disk full";
    case DosError::no_directory_entry:
      return "cannot make directory entry";
    case DosError::already_exists:
      return "file exists";
    case DosError::directory_not_empty:
      return "directory not empty";
    case DosError::bad_name:
      return "invalid name";
  }
  return "unknown error";
}

}  // namespace kel
