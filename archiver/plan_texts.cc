// The plans' texts, copied into blocks of 64 KiB (a longer name into a block of its own).
#include "archiver/plan_texts.h"

#include <algorithm>
#include <cstring>

namespace kel {

std::string_view PlanTexts::keep(std::string_view text) {
  if (text.empty()) return {};
  if (kBlock - used_ < text.size()) {
    blocks_.emplace_back(new char[std::max(kBlock, text.size())]);
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  // A long name took a block of its own, which nothing else fits into.
  used_ = text.size() > kBlock ? kBlock : used_ + text.size();
  return {at, text.size()};
}

}  // namespace kel
