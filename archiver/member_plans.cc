// Member plans packed into records as they are kept and unpacked as they are handed out.
#include "archiver/member_plans.h"

#include <algorithm>
#include <limits>

namespace kel {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kNoMode = std::numeric_limits<std::uint16_t>::max();

enum Bit : std::uint16_t {
  kWhole = 1 << 0,  // kept whole beside the records
  kDirectory = 1 << 1,
  kExists = 1 << 2,
  kAsk = 1 << 3,
  kSkip = 1 << 4,
  kFollowsEarlier = 1 << 5,
  kDeflated = 1 << 6,
  kEncrypted = 1 << 7,
  kAes = 1 << 8,
  kCrcChecked = 1 << 9,
  kStrengthShift = 10,  // two bits of AES strength
};

// The value in 32 bits, where it fits below the mark of none.
bool narrow(std::uint64_t value, std::uint32_t& into) {
  if (value >= kNone) return false;
  into = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

std::string MemberPlan::directory(const std::string& target) const {
  std::string text = target;
  for (const std::string& part : path.directories()) text += part + "\\";
  return text;
}

std::string MemberPlan::relative() const {
  std::string text;
  for (const std::string& part : path.directories()) text += part + "\\";
  return text += path.file;
}

const std::vector<std::string>* MemberPlans::folder(std::vector<std::string> parts) {
  auto [at, added] =
      folder_numbers_.emplace(std::move(parts), static_cast<std::uint32_t>(folders_.size()));
  if (added) {
    folders_.push_back(&at->first);
    numbers_.emplace(&at->first, at->second);
  }
  return &at->first;
}

bool MemberPlans::pack(const MemberPlan& plan, Record& record) {
  if (!plan.refusal.empty() || !plan.note.empty() || plan.aes_strength > 3) return false;
  // Only an encrypted member points to the password, the same for all of them.
  if (plan.encrypted != (plan.password != nullptr)) return false;
  if (plan.password && password_ && plan.password != password_) return false;
  if (plan.unix_mode && *plan.unix_mode >= kNoMode) return false;
  if (plan.modified < 0 || plan.stored_name.size() > kNoMode) return false;
  if (!plan.stored_name.ends_with(plan.path.file)) return false;
  if (!narrow(plan.index, record.index) || !narrow(plan.size, record.size) ||
      !narrow(plan.packed_size, record.packed_size) ||
      !narrow(static_cast<std::uint64_t>(plan.modified), record.modified)) {
    return false;
  }
  record.data_offset = kNone;
  if (plan.data_offset && !narrow(*plan.data_offset, record.data_offset)) return false;
  auto folder = numbers_.find(plan.path.folders);
  if (folder == numbers_.end()) return false;
  // Past 4 GiB of names the rest are kept whole; their copy here is let be.
  PlanTexts::Kept name = texts_.keep(plan.stored_name);
  if (!narrow(name.place, record.name)) return false;
  record.name_size = static_cast<std::uint16_t>(plan.stored_name.size());
  record.file_size = static_cast<std::uint16_t>(plan.path.file.size());
  record.folder = folder->second;
  record.crc = plan.crc;
  record.method = plan.method;
  record.flags = plan.flags;
  record.unix_mode = plan.unix_mode ? static_cast<std::uint16_t>(*plan.unix_mode) : kNoMode;
  record.bits = static_cast<std::uint16_t>(
      (plan.path.is_directory ? kDirectory : 0) | (plan.exists ? kExists : 0) |
      (plan.ask ? kAsk : 0) | (plan.skip ? kSkip : 0) |
      (plan.follows_earlier ? kFollowsEarlier : 0) | (plan.deflated ? kDeflated : 0) |
      (plan.encrypted ? kEncrypted : 0) | (plan.aes ? kAes : 0) |
      (plan.crc_checked ? kCrcChecked : 0) | plan.aes_strength << kStrengthShift);
  if (plan.password) password_ = plan.password;
  return true;
}

void MemberPlans::push_back(const MemberPlan& plan) {
  Record record{};
  if (pack(plan, record)) {
    records_.push_back(record);
    return;
  }
  MemberPlan whole = plan;
  whole.stored_name = texts_.keep(plan.stored_name).text;
  whole.path.file = texts_.keep(plan.path.file).text;
  whole_.emplace_back(records_.size(), std::move(whole));
  record.bits = kWhole;
  records_.push_back(record);
}

MemberPlan MemberPlans::operator[](std::size_t at) const {
  const Record& record = records_[at];
  if (record.bits & kWhole) {
    auto whole = std::lower_bound(whole_.begin(), whole_.end(), at,
                                  [](const std::pair<std::size_t, MemberPlan>& kept,
                                     std::size_t n) { return kept.first < n; });
    return whole->second;
  }
  MemberPlan plan;
  plan.index = record.index;
  plan.stored_name = texts_.at(record.name, record.name_size);
  plan.path.folders = folders_[record.folder];
  plan.path.file = plan.stored_name.substr(plan.stored_name.size() - record.file_size);
  plan.path.is_directory = record.bits & kDirectory;
  plan.size = record.size;
  plan.packed_size = record.packed_size;
  if (record.data_offset != kNone) plan.data_offset = record.data_offset;
  plan.modified = record.modified;
  if (record.unix_mode != kNoMode) plan.unix_mode = record.unix_mode;
  plan.crc = record.crc;
  plan.method = record.method;
  plan.flags = record.flags;
  plan.aes_strength = static_cast<std::uint8_t>((record.bits >> kStrengthShift) & 3);
  plan.exists = record.bits & kExists;
  plan.ask = record.bits & kAsk;
  plan.skip = record.bits & kSkip;
  plan.follows_earlier = record.bits & kFollowsEarlier;
  plan.deflated = record.bits & kDeflated;
  plan.encrypted = record.bits & kEncrypted;
  plan.aes = record.bits & kAes;
  plan.crc_checked = record.bits & kCrcChecked;
  if (plan.encrypted) plan.password = password_;
  return plan;
}

std::uint32_t MemberPlans::folder_of(std::size_t at) const {
  const Record& record = records_[at];
  return record.bits & kWhole ? numbers_.at((*this)[at].path.folders) : record.folder;
}

std::uint64_t MemberPlans::size_of(std::size_t at) const {
  const Record& record = records_[at];
  return record.bits & kWhole ? (*this)[at].size : record.size;
}

}  // namespace kel
