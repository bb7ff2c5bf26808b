// The refusals of the machine in DOS's terms: what every Platform call gives back when it
// cannot do what was asked.
#pragma once

#include <string_view>

namespace kel {

// The refusals of the machine, in the terms the DOS services give them. The support library
// maps each onto the failure number that fits the operation that met it.
enum class [[nodiscard]] DosError{
    none,
    file_not_found,
    path_not_found,
    no_handles,     // no file handle left
    access_denied,  // read-only file, a directory opened as a file, refused by the host
    invalid_handle,
    out_of_memory,      // no memory or no process slot to start a program
    bad_format,         // a file that cannot be run as a program
    invalid_drive,      // a drive letter that is not mapped
    current_directory,  // removing a directory that is current on its drive
    not_same_device,
    no_more_files,
    write_protected,
    not_ready,
    bad_media,
    write_fault,
    device_error,  // any other disk error
    sharing_violation,
    lock_violation,
    disk_full,
    no_directory_entry,  // the directory cannot take another entry
    already_exists,
    directory_not_empty,
    bad_name,  // a malformed name: forbidden character, climbing above the root
};

// A short English phrase for messages, such as "path not found".
std::string_view describe(DosError error);

}  // namespace kel
