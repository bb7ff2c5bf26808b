// Text files of the machine folder beside the state, outside every drive, so no DOS program sees
// them (the state itself, the collection check's kept results): read whole, and written whole to
// a temporary that is renamed over the old file, so no reader ever sees half of one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/result.h"

namespace kel {

// The file's text, nothing when there is no such file, or refused in words when it cannot be
// read or is longer than longest bytes.
Result<std::optional<std::string>> read_host_text(const std::string& path, std::size_t longest);

// Writes the text to a temporary beside the file and renames it over the file; a refusal names
// the host path and the reason, and leaves the old file as it was.
Status replace_host_text(const std::string& path, const std::string& text);

}  // namespace kel
