// Host folders outside every drive (a scratch folder that another program fills): made, and
// their names read by callers that wait for a file of a kind to appear there.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace kel {

// Makes a new folder there; refused with the host's reason.
Status make_host_folder(const std::string& path);

// The names of the plain files in the folder, in no order; none when it cannot be read.
std::vector<std::string> host_folder_file_names(const std::string& folder);
// Whether a plain file of that host path is there, without reading it.
bool host_file_exists(const std::string& path);

}  // namespace kel
