// The plans' texts, copied into blocks of 64 KiB (a longer name into a block of its own).
#include "archiver/plan_texts.h"

#include <algorithm>
#include <cstring>

namespace kel {

PlanTexts::Kept PlanTexts::keep(std::string_view text) {
  if (text.empty()) return {};
  if (kBlock - used_ < text.size()) {
    blocks_.emplace_back(new char[std::max(kBlock, text.size())]);
    used_ = 0;
  }
  Kept kept{{blocks_.back().get() + used_, text.size()}, (blocks_.size() - 1) * kBlock + used_};
  std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
  // A long name took a block of its own, which nothing else fits into.
  used_ = text.size() > kBlock ? kBlock : used_ + text.size();
  return kept;
}

}  // namespace kel
