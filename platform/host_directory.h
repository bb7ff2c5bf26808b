// The host's directory handle, apart from the rest of the host machine: what HostPlatform hands
// out for open_directory.
#pragma once

#include <memory>
#include <string>

#include "platform/directory_names.h"
#include "platform/file_calls.h"
#include "base/owned_fd.h"

namespace kel {

// A handle on the folder open in folder: its host path host, DOS path dos and identity id, on the
// drive rooted at root, whose kept listing names holds. Links leading out of the drive are
// refused as every lookup refuses them.
std::unique_ptr<DirectoryHandle> open_host_directory(OwnedFd folder, std::string root,
                                                     std::string host, std::string dos,
                                                     DirectoryNames::FolderId id,
                                                     DirectoryNames& names);

}  // namespace kel
