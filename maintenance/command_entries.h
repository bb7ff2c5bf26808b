// The ten entries of KELCOM's command file, counted from 1 as the program counts them; the
// commands take them from here so that a short file reads as empty entries.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "shared/text.h"

namespace kel {

// The command file's fields: the command word and its arguments, entries 1 to 10.
inline constexpr std::size_t kCommandEntryCount = 10;

class CommandEntries {
 public:
  // Fields past the tenth have no room and no effect.
  void take(const std::vector<Text>& fields) {
    for (std::size_t n = 0; n < fields.size() && n < kCommandEntryCount; ++n) {
      entries_[n] = fields[n];
    }
  }
  // Entry n, counted from 1.
  const Text& operator[](std::size_t n) const { return entries_.at(n - 1); }

 private:
  std::array<Text, kCommandEntryCount> entries_;
};

}  // namespace kel
