// The entries of one or more DATs indexed by their files' CRC and size, and an archive's members
// matched against them with the names aside: which entry it is, and how it differs. A match
// costs a look-up a member, whatever the number of entries.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dat/dat_file.h"

namespace kel::dat {

enum class MatchKind {
  exact,    // every file of one entry under its names, and nothing more
  renamed,  // the same files, some of them under other names
  near,     // the entry that shares the most files, and what differs from it
  none,     // no file of any entry
};

std::string_view match_word(MatchKind kind);

struct Match {
  MatchKind kind = MatchKind::none;
  std::size_t game = 0;  // in Index::games(); for none, nothing
  // By the archive's member names, and for missing files by the entry's.
  std::vector<std::string> renamed;     // a member whose file the entry names otherwise,
  std::vector<std::string> renamed_to;  // and that name, one for each
  std::vector<std::string> changed;     // a member the entry names, with other bytes
  std::vector<std::string> missing;     // a file of the entry the archive lacks
  std::vector<std::string> extra;       // a member the entry does not hold
  // Every name above, the archive's members first, as the reports list them.
  std::vector<std::string> differs() const;
};

class Index {
 public:
  explicit Index(std::vector<Game> games);

  const std::vector<Game>& games() const { return games_; }
  // The entry the members (an archive's files, names as stored) are, or come nearest to. Not
  // for several threads at once: it counts in memory of its own.
  Match match(const std::vector<Rom>& members) const;

 private:
  // A file by its size and CRC, the names aside.
  struct FileKey {
    std::uint64_t size;
    std::uint32_t crc;
    bool operator==(const FileKey&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const FileKey& key) const {
      return std::hash<std::uint64_t>()(key.size * 0x9E3779B97F4A7C15ULL ^ key.crc);
    }
  };
  struct Holder {
    std::size_t game;
    std::uint32_t copies;  // of the file in the entry
  };
  static FileKey key_of(const Rom& rom) { return {rom.size, rom.crc}; }
  std::size_t best_game(const std::vector<Rom>& members) const;
  Match compare(std::size_t game, const std::vector<Rom>& members) const;

  std::vector<Game> games_;
  std::unordered_map<FileKey, std::vector<Holder>, KeyHash> holders_;
  mutable std::vector<std::uint32_t> shared_;  // a count an entry, all 0 between matches
  mutable std::vector<std::size_t> touched_;
};

}  // namespace kel::dat
