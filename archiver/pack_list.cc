// The pack list's arena, records and member-name set.
#include "archiver/pack_list.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_path.h"

namespace kel {

NameArena::Span NameArena::add(std::string_view name) {
  if (blocks_.empty() || used_ + name.size() > last_size_) {
    // A name longer than a block, which no DOS path is, gets a block of its own size.
    last_size_ = std::max(kBlock, name.size());
    blocks_.push_back(std::make_unique<char[]>(last_size_));
    used_ = 0;
  }
  Span span{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(used_),
            static_cast<std::uint32_t>(name.size())};
  if (!name.empty()) std::memcpy(blocks_.back().get() + used_, name.data(), name.size());
  used_ += name.size();
  return span;
}

PackList::PackList() : members_(0, MemberHash{this}, MemberEqual{this}) {}

std::uint32_t PackList::add_folder(const std::string& dos_prefix) {
  folders_.push_back(dos_prefix);
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

PackedFile& PackList::add(std::uint32_t folder, std::string_view name, std::string_view member,
                          const FileInfo& info) {
  PackedFile& file = files_.emplace_back();
  file.folder = folder;
  file.name = names_.add(name);
  file.member = names_.add(member);
  file.size = info.size;
  file.modified = info.modified;
  file.mode = info.unix_mode;
  members_.insert(files_.size() - 1);
  return file;
}

std::string_view PackList::member_key(std::size_t i) const {
  return i == files_.size() ? probe_ : member_name(i);
}

bool PackList::has_member(std::string_view member) const {
  probe_ = member;
  return members_.count(files_.size()) != 0;
}

std::string PackList::dos_path(std::size_t input) const {
  const PackedFile& file = files_[input];
  std::string path = folders_[file.folder];
  path += names_.get(file.name);
  return path;
}

std::size_t PackList::MemberHash::operator()(std::size_t i) const {
  // FNV-1a over DOS's upper case, so that names differing only in case meet.
  std::size_t hash = 14695981039346656037ull;
  for (char c : list->member_key(i)) {
    hash ^= static_cast<unsigned char>(dos_upper(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

bool PackList::MemberEqual::operator()(std::size_t a, std::size_t b) const {
  std::string_view left = list->member_key(a);
  std::string_view right = list->member_key(b);
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](char x, char y) { return dos_upper(x) == dos_upper(y); });
}

}  // namespace kel
