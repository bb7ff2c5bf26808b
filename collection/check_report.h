// The collection check told: for people, one line an archive with the problems first and a
// summary; for scripts, one JSON object a line; and the exit status.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "collection/collection_check.h"

namespace kel::collection {

// Exit status: 0 when every archive is sound and runs and everything could be read.
inline constexpr int kAllSound = 0;
inline constexpr int kSomeNot = 1;

std::string people_report(const CollectionCheck& check);
// What the report's line says of an archive after its path: sound or not, what runs, the saves.
std::string verdict_text(const ArchiveRecord& record);
std::string json_report(const CollectionCheck& check);
int check_status(const CollectionCheck& check);

// A JSON value on one line; bytes that are no UTF-8 are replaced, never refused.
std::string json_text(const nlohmann::json& value);
// The same with its line end.
std::string json_line(const nlohmann::json& value);

}  // namespace kel::collection
