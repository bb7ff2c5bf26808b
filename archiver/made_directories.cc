// Directories made once per unpack: the first member of a folder makes it and opens a handle on
// it, the others find the handle here.
#include "archiver/made_directories.h"

#include "platform/dos_path.h"

namespace kel {

void MadeDirectories::keep_open(Known& known, std::shared_ptr<DirectoryHandle> handle) {
  known.open = std::move(handle);
  known.used = use_.insert(use_.end(), &known);
  if (use_.size() <= kMostOpen) return;
  // Members still in hand keep their own share of it.
  use_.front()->open.reset();
  use_.pop_front();
}

Result<std::shared_ptr<DirectoryHandle>> MadeDirectories::ensure(Platform& platform,
                                                                 const std::string& target,
                                                                 const MemberPlan& plan) {
  std::string directory = plan.directory(target);
  std::string key = dos_upper(directory);
  std::string spelt;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto known = known_.find(key);
    if (known != known_.end()) {
      if (known->second.open) {
        use_.splice(use_.end(), use_, known->second.used);
        return known->second.open;
      }
      spelt = known->second.spelt;
    }
  }
  if (spelt.empty()) {
    std::string path = target;
    for (const std::string& part : plan.path.directories()) {
      path += part;
      Result<ResolvedPath> where = platform.resolve(path);
      if (!where) return where.error();
      if (!where->exists) {
        Status made = platform.make_directory(path);
        if (made != DosError::none && made != DosError::already_exists) return made;
        if (made == DosError::none) {
          std::lock_guard<std::mutex> hold(mutex_);
          made_.insert(dos_upper(path));
        }
      } else if (!where->is_directory) {
        return DosError::already_exists;
      }
      path += "\\";
    }
    spelt = directory + ".";
  }
  Result<std::unique_ptr<DirectoryHandle>> opened = platform.open_directory(spelt);
  if (!opened) return opened.error();
  std::shared_ptr<DirectoryHandle> handle = std::move(*opened);
  std::lock_guard<std::mutex> hold(mutex_);
  Known& known = known_[key];
  if (known.open) return known.open;  // another thread opened it meanwhile
  known.spelt = handle->dos();
  keep_open(known, handle);
  return handle;
}

void MadeDirectories::restore_times(Platform& platform, const std::string& target,
                                    const MemberPlans& plans) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const MemberPlan& plan : plans) {
    if (!plan.path.is_directory || !plan.refusal.empty() || plan.path.directories().empty()) {
      continue;
    }
    std::string directory = plan.directory(target);
    directory.pop_back();
    if (!made_.count(dos_upper(directory))) continue;
    // A time that cannot be set leaves the folder as it is, with all its files.
    (void)platform.set_modified(directory, plan.modified);
  }
}

}  // namespace kel
