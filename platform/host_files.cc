// Host path facts shared by the host machine and its directory handles.
#include "platform/host_files.h"

#include <climits>
#include <cstdlib>

namespace kel {

FileInfo file_info_from_stat(const struct stat& info) {
  FileInfo result;
  result.is_directory = S_ISDIR(info.st_mode);
  result.read_only = is_read_only(info);
  result.size = static_cast<std::uint64_t>(info.st_size);
  result.modified = static_cast<std::int64_t>(info.st_mtime);
  result.unix_mode = info.st_mode & 07777;
  return result;
}

// Whether a host path lies within a drive's folder once links are followed.
bool within(const std::string& root, const std::string& path) {
  char real_root[PATH_MAX];
  char real_path[PATH_MAX];
  if (!::realpath(root.c_str(), real_root) || !::realpath(path.c_str(), real_path)) return false;
  std::string r = real_root, p = real_path;
  if (r == "/") return true;
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

}  // namespace kel
