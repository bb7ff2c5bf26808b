// The case-blind member index: DOS's upper case as the key, one hash lookup per name.
#include "archiver/member_index.h"

#include "platform/dos_path.h"

namespace kel {

MemberIndex::MemberIndex(zip_t* archive) {
  zip_int64_t count = archive ? zip_get_num_entries(archive, 0) : 0;
  entries_.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (zip_int64_t at = 0; at < count; ++at) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(at), ZIP_FL_ENC_RAW);
    if (name) add(name, static_cast<zip_uint64_t>(at));
  }
}

std::optional<zip_uint64_t> MemberIndex::find(std::string_view name) const {
  auto found = entries_.find(dos_upper(name));
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void MemberIndex::add(std::string_view name, zip_uint64_t index) {
  entries_.emplace(dos_upper(name), index);
}

}  // namespace kel
