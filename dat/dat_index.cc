// The index of the entries by file, and a match in two steps: the entry that shares the most
// files, counted through the index, and then that one entry compared file by file.
#include "dat/dat_index.h"

#include <algorithm>

#include "platform/dos_path.h"

namespace kel::dat {

namespace {

// A name as DOS compares it: upper case, either separator.
std::string name_key(std::string_view name) {
  std::string key = dos_upper(name);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

}  // namespace

std::string_view match_word(MatchKind kind) {
  switch (kind) {
    case MatchKind::exact:
      return "exact";
    case MatchKind::renamed:
      return "renamed";
    case MatchKind::near:
      return "near";
    case MatchKind::none:
      return "none";
  }
  return "none";
}

std::vector<std::string> Match::differs() const {
  std::vector<std::string> all;
  for (const std::vector<std::string>* names : {&renamed, &changed, &extra, &missing}) {
    all.insert(all.end(), names->begin(), names->end());
  }
  return all;
}

Index::Index(std::vector<Game> games) : games_(std::move(games)), shared_(games_.size(), 0) {
  for (std::size_t game = 0; game < games_.size(); ++game) {
    for (const Rom& rom : games_[game].roms) {
      std::vector<Holder>& holders = holders_[key_of(rom)];
      if (!holders.empty() && holders.back().game == game) {
        ++holders.back().copies;
      } else {
        holders.push_back({game, 1});
      }
    }
  }
}

std::size_t Index::best_game(const std::vector<Rom>& members) const {
  std::vector<FileKey> keys;
  keys.reserve(members.size());
  for (const Rom& member : members) keys.push_back(key_of(member));
  std::sort(keys.begin(), keys.end(), [](const FileKey& a, const FileKey& b) {
    return a.size != b.size ? a.size < b.size : a.crc < b.crc;
  });
  for (std::size_t at = 0; at < keys.size();) {
    std::size_t next = at;
    while (next < keys.size() && keys[next] == keys[at]) ++next;
    auto holders = holders_.find(keys[at]);
    if (holders != holders_.end()) {
      auto copies = static_cast<std::uint32_t>(next - at);
      for (const Holder& holder : holders->second) {
        if (shared_[holder.game] == 0) touched_.push_back(holder.game);
        shared_[holder.game] += std::min(copies, holder.copies);
      }
    }
    at = next;
  }
  // The most files shared; of those, the fewest differences; of those, the first entry.
  std::size_t best = games_.size();
  auto differences = [&](std::size_t game) {
    return games_[game].roms.size() + members.size() - 2 * std::size_t{shared_[game]};
  };
  for (std::size_t game : touched_) {
    if (best == games_.size() || shared_[game] > shared_[best] ||
        (shared_[game] == shared_[best] &&
         (differences(game) < differences(best) ||
          (differences(game) == differences(best) && game < best)))) {
      best = game;
    }
  }
  for (std::size_t game : touched_) shared_[game] = 0;
  touched_.clear();
  return best;
}

Match Index::compare(std::size_t game, const std::vector<Rom>& members) const {
  const std::vector<Rom>& roms = games_[game].roms;
  std::vector<bool> used(roms.size(), false);
  // The entry's files by their bytes and by their names, so an entry of thousands of files is
  // compared in as many look-ups.
  std::unordered_map<FileKey, std::vector<std::size_t>, KeyHash> by_key;
  std::unordered_map<std::string, std::size_t> by_name;
  std::vector<std::string> rom_names;
  rom_names.reserve(roms.size());
  for (std::size_t i = 0; i < roms.size(); ++i) {
    rom_names.push_back(name_key(roms[i].name));
    by_key[key_of(roms[i])].push_back(i);
    by_name.emplace(rom_names.back(), i);
  }
  Match match;
  match.kind = MatchKind::near;
  match.game = game;
  std::vector<const Rom*> left;
  for (const Rom& member : members) {
    std::string name = name_key(member.name);
    // The entry's file of the same bytes, under the member's name where it has one.
    std::size_t found = roms.size();
    if (auto same = by_key.find(key_of(member)); same != by_key.end()) {
      for (std::size_t i : same->second) {
        if (used[i]) continue;
        if (found == roms.size() || rom_names[i] == name) found = i;
        if (rom_names[i] == name) break;
      }
    }
    if (found == roms.size()) {
      left.push_back(&member);
      continue;
    }
    used[found] = true;
    if (rom_names[found] != name) {
      match.renamed.push_back(member.name);
      match.renamed_to.push_back(roms[found].name);
    }
  }
  for (const Rom* member : left) {
    auto same_name = by_name.find(name_key(member->name));
    if (same_name != by_name.end() && !used[same_name->second]) {
      used[same_name->second] = true;
      match.changed.push_back(member->name);
    } else {
      match.extra.push_back(member->name);
    }
  }
  for (std::size_t i = 0; i < roms.size(); ++i) {
    if (!used[i]) match.missing.push_back(roms[i].name);
  }
  if (left.empty() && match.missing.empty()) {
    match.kind = match.renamed.empty() ? MatchKind::exact : MatchKind::renamed;
  }
  return match;
}

Match Index::match(const std::vector<Rom>& members) const {
  std::size_t game = members.empty() ? games_.size() : best_game(members);
  if (game == games_.size()) return Match{};
  return compare(game, members);
}

}  // namespace kel::dat
