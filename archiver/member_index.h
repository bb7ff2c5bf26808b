// A case-blind index of an archive's member names, made once per run: libzip's own case-blind
// lookup compares against every entry, which makes packing many members quadratic.
#pragma once

#include <zip.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kel {

class MemberIndex {
 public:
  // Every entry of the archive as it stands; of names that differ only in case, the first.
  explicit MemberIndex(zip_t* archive);

  [[nodiscard]] std::optional<zip_uint64_t> find(std::string_view name) const;
  // A member added since; an earlier entry of the name keeps its place.
  void add(std::string_view name, zip_uint64_t index);

 private:
  std::unordered_map<std::string, zip_uint64_t> entries_;  // upper-case name -> index
};

}  // namespace kel
