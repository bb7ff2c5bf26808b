// The report of the last check, kept beside the results with what it was made from: the folders
// walked and every file found there with its size and time. A check of a collection in which
// nothing has changed tells that report again, without reading the results or any archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "collection/collection_walk.h"

namespace kel::collection {

// What a report of these files is made from, in one text. Nothing when something could not be
// read, since such a folder or file is tried again at every check.
std::optional<std::string> report_basis(const FoundFiles& found);

// A report kept, with the exit status that went with it.
struct KeptReport {
  int status = 0;
  std::string_view text;  // inside the kept text it was read from
};

// The text to keep for a report made from the basis.
std::string kept_report_text(const std::string& basis, int status, std::string_view report);

// The report the kept text holds, when it was made from the same basis; nothing for another
// basis or a text that is not a kept report.
std::optional<KeptReport> kept_report_for(std::string_view kept, std::string_view basis);

}  // namespace kel::collection
