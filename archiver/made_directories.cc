// Directories made once per unpack: the first member of a folder makes and resolves it, the
// others find it here.
#include "archiver/made_directories.h"

#include "platform/dos_path.h"

namespace kel {

Result<std::string> MadeDirectories::ensure(Platform& platform, const std::string& target,
                                            const MemberPlan& plan) {
  std::string directory = plan.directory(target);
  std::string key = dos_upper(directory);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto known = spelt_.find(key);
    if (known != spelt_.end()) return known->second;
  }
  std::string path = target;
  for (const std::string& part : plan.path.directories) {
    path += part;
    Result<ResolvedPath> where = platform.resolve(path);
    if (!where) return where.error();
    if (!where->exists) {
      Status made = platform.make_directory(path);
      if (made != DosError::none && made != DosError::already_exists) return made;
    } else if (!where->is_directory) {
      return DosError::already_exists;
    }
    path += "\\";
  }
  Result<ResolvedPath> where = platform.resolve(directory + ".");
  if (!where) return where.error();
  std::lock_guard<std::mutex> hold(mutex_);
  return spelt_.emplace(key, where->dos).first->second;
}

}  // namespace kel
