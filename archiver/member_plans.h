// pkunzip's plan of a member, and the plans of every member of a run kept packed: an archive of
// many small files holds hundreds of thousands of members, and their plans are all kept at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archiver/plan_texts.h"

namespace kel {

// A member's place below the target as its plan gives it: the directories are kept once for every
// member of the same folder, since an archive of many small files holds each folder many times,
// and the file's name among the plans' texts.
struct PlannedPath {
  const std::vector<std::string>* folders = nullptr;  // never null in a plan
  std::string_view file;                              // empty for a directory member
  bool is_directory = false;

  // Below the target, only kept with -d.
  const std::vector<std::string>& directories() const { return *folders; }
};

// What is to become of one member, decided before anything is written. A plan is handed out by
// value from the kept ones; its names are views of their texts.
struct MemberPlan {
  std::uint64_t index = 0;
  std::string_view stored_name;
  PlannedPath path;
  Refusal refusal;  // not extracted, and why
  // A test's word on a member it tests all the same: where an unpack would refuse it for where
  // it lands (a name that climbs out, two members on one file), which is no damage of its bytes.
  Refusal note;
  std::uint64_t size = 0;
  std::uint64_t packed_size = 0;
  // Where the packed bytes start in the archive file, when its layout was read and agrees.
  ThinOptional<std::uint64_t> data_offset;
  std::int64_t modified = 0;
  // The run's password for an encrypted member (the options', which outlive the plans).
  const std::string* password = nullptr;
  ThinOptional<std::uint32_t> unix_mode;  // permission bits, when the member carries them
  std::uint32_t crc = 0;
  std::uint16_t method = 0;       // the packing method, with AES the one inside
  std::uint16_t flags = 0;        // general-purpose flags
  std::uint8_t aes_strength = 0;  // 1, 2, 3: 128, 192, 256 bits
  bool exists = false;            // the file is there already, or an earlier member lands on it
  bool ask = false;               // overwriting needs a yes first
  bool skip = false;              // the answer was no
  // Must be handled after every earlier member and before any later one: it lands where an
  // earlier member lands (or on its directory), or it could be taken for a temporary file.
  bool follows_earlier = false;
  bool deflated = false;
  bool encrypted = false;
  bool aes = false;
  bool crc_checked = true;  // AE-2 members carry no CRC; their authentication code stands in

  // The DOS directory the file goes into ("" or ending in a separator).
  std::string directory(const std::string& target) const;
  // The path below the target, as named in the archive and made safe.
  std::string relative() const;
};

// The plans of a run in order, each packed into a record of 44 bytes where a plan takes 128: its
// numbers in 32 bits, its folder and its name by number, its flags in bits, the password as the
// one all encrypted members share. A plan whose numbers do not fit (a member of 4 GiB or more, or
// past 4 GiB in the archive, a time before 1970), whose file name is no tail of its stored name,
// or that is refused or noted (a few in any archive) is kept whole beside the records instead. The
// folders and texts are kept here, so the plans handed out stay good while the store lives.
class MemberPlans {
 public:
  MemberPlans() = default;
  MemberPlans(MemberPlans&&) noexcept = default;
  MemberPlans& operator=(MemberPlans&&) noexcept = default;

  void reserve(std::size_t plans) { records_.reserve(plans); }
  // The folder of those parts, kept once however many plans name it.
  const std::vector<std::string>* folder(std::vector<std::string> parts);
  // Keeps the plan, copying its names; its folder is one of folder()'s, and a password it points
  // to is the same for every plan.
  void push_back(const MemberPlan& plan);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  MemberPlan operator[](std::size_t at) const;
  // The size alone, for the sums over every plan.
  std::uint64_t size_of(std::size_t at) const;
  // The plan's folder by its number, counted in the order the folders were first kept.
  std::uint32_t folder_of(std::size_t at) const;
  std::size_t folders() const { return folders_.size(); }

  // Plans handed out one by one, by value.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = MemberPlan;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = MemberPlan;

    Iterator(const MemberPlans* plans, std::size_t at) : plans_(plans), at_(at) {}
    MemberPlan operator*() const { return (*plans_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const MemberPlans* plans_;
    std::size_t at_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  struct Record {
    std::uint32_t index;
    std::uint32_t name;  // the stored name's place among the texts
    std::uint16_t name_size;
    std::uint16_t file_size;  // the file's name is the stored name's last this many bytes
    std::uint32_t folder;
    std::uint32_t size;
    std::uint32_t packed_size;
    std::uint32_t data_offset;  // kNone: no offset
    std::uint32_t modified;
    std::uint32_t crc;
    std::uint16_t method;
    std::uint16_t flags;
    std::uint16_t bits;
    std::uint16_t unix_mode;  // kNoMode: none
  };
  static_assert(sizeof(Record) == 44);

  // The record of a plan that packs, false for one kept whole.
  bool pack(const MemberPlan& plan, Record& record);

  std::vector<Record> records_;
  std::vector<std::pair<std::size_t, MemberPlan>> whole_;  // by plan number, in order
  PlanTexts texts_;
  std::map<std::vector<std::string>, std::uint32_t> folder_numbers_;
  std::vector<const std::vector<std::string>*> folders_;                        // by number
  std::unordered_map<const std::vector<std::string>*, std::uint32_t> numbers_;  // by folder
  const std::string* password_ = nullptr;
};

}  // namespace kel
