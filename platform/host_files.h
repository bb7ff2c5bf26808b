// What the machine layer asks of host files in more than one place: whether one is read-only,
// and whether a host path lies within a drive's folder once links are followed.
#pragma once

#include <sys/stat.h>

#include <string>

namespace kel {

inline bool is_read_only(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

bool within(const std::string& root, const std::string& path);

}  // namespace kel
