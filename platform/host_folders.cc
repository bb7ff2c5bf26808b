// Making and listing host folders through the host's directory calls.
#include "platform/host_folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include <memory>

#include "platform/host_error.h"

namespace kel {

Status make_host_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return host_error(errno, path);
  return Error::none();
}

std::vector<std::string> host_folder_file_names(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return names;
  while (struct dirent* entry = ::readdir(listing.get())) {
    if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
  }
  return names;
}

bool host_file_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace kel
