// What the machine layer asks of host files in more than one place: whether one is read-only,
// its details as the file calls give them, and whether a host path lies within a drive's folder
// once links are followed.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/file_calls.h"

namespace kel {

inline bool is_read_only(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

// The host file's details as a link leads; false when there is none.
inline bool host_stat(const std::string& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0;
}

// A host file's details, as file_info and the listings give them.
FileInfo file_info_from_stat(const struct stat& info);

bool within(const std::string& root, const std::string& path);

}  // namespace kel
