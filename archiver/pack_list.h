// The files pkzip packs, one compact record each with the names kept in one arena: a run over
// hundreds of thousands of files holds little more for each than its names.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archiver/deflate_jobs.h"

namespace kel {

// Name bytes kept in large blocks that never move, so a name is three numbers and its bytes.
class NameArena {
 public:
  struct Span {
    std::uint32_t block = 0;
    std::uint32_t at = 0;
    std::uint32_t length = 0;
  };
  Span add(std::string_view name);
  std::string_view get(Span span) const {
    return {blocks_[span.block].get() + span.at, span.length};
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t last_size_ = 0;  // of the last block
  std::size_t used_ = 0;       // of the last block
};

// One file to pack and, once it is written, how it went into the archive.
struct PackedFile {
  NameArena::Span name;    // the host entry's name in its folder
  NameArena::Span member;  // the member name
  std::uint32_t folder = 0;
  std::uint32_t mode = 0;  // permission bits, 0 when the host has none
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  // Where the member went: its local header, or the library's entry when the library writes.
  std::uint64_t place = 0;
  std::uint64_t packed_size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  bool replaces = false;
};

// A folder that pkzip -r walked, stored as a member of its own ("SUB/") so that an empty one
// comes back and each keeps its time.
struct FolderEntry {
  std::string member;  // ends in "/"
  std::int64_t modified = 0;
  std::uint32_t mode = 0;   // permission bits, 0 when the host has none
  std::uint64_t place = 0;  // its local header, once written
};

// The files in the order they were found, and the case-blind set of their member names.
class PackList : public PackInputs {
 public:
  PackList();
  PackList(const PackList&) = delete;
  PackList& operator=(const PackList&) = delete;

  // The folders, as DOS prefixes ("SUB\\"), each added once before its files.
  std::uint32_t add_folder(const std::string& dos_prefix);
  PackedFile& add(std::uint32_t folder, std::string_view name, std::string_view member,
                  const FileInfo& info);
  // Whether a file already added has the member name, DOS's case aside.
  bool has_member(std::string_view member) const;

  std::size_t count() const override { return files_.size(); }
  std::uint64_t size(std::size_t input) const override { return files_[input].size; }
  std::string dos_path(std::size_t input) const override;

  PackedFile& file(std::size_t i) { return files_[i]; }
  const PackedFile& file(std::size_t i) const { return files_[i]; }
  std::string_view member_name(std::size_t i) const { return names_.get(files_[i].member); }

 private:
  struct MemberHash {
    const PackList* list;
    std::size_t operator()(std::size_t i) const;
  };
  struct MemberEqual {
    const PackList* list;
    bool operator()(std::size_t a, std::size_t b) const;
  };
  std::string_view member_key(std::size_t i) const;

  NameArena names_;
  std::vector<std::string> folders_;
  std::deque<PackedFile> files_;  // a deque: grows without copying what it holds
  // Indices of files, looked up by member name. A lookup stands as the index past the last file,
  // whose name probe_ holds.
  std::unordered_set<std::size_t, MemberHash, MemberEqual> members_;
  mutable std::string_view probe_;
};

}  // namespace kel
