// Duplicates found by the members' sorted fingerprints; containment by an index of which
// archives hold each fingerprint, starting from the one the fewest archives hold.
#include "collection/likeness.h"

#include <algorithm>
#include <unordered_map>

namespace kel::collection {

namespace {

// The kinds of archive, by their members' fingerprints: the first record of each, and every
// record of it.
struct Kinds {
  std::vector<std::size_t> first;
  std::vector<std::vector<std::size_t>> members;
};

// Groups the records into kinds and names each copy after the first of its kind.
Kinds group_duplicates(std::vector<ArchiveRecord>& records) {
  // A sound archive stands for its kind before one that is not: its copies are named after it.
  std::vector<std::size_t> order(records.size());
  for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return (records[a].soundness == Soundness::sound) > (records[b].soundness == Soundness::sound);
  });
  // By the hash of the sorted fingerprints, each with the kinds that share it.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> first_of;
  Kinds kinds;
  for (std::size_t at : order) {
    ArchiveRecord& record = records[at];
    if (record.fingerprints.empty()) continue;
    // An archive that is not sound is the same as none: its own kind, which no other joins.
    if (record.soundness != Soundness::sound) {
      kinds.first.push_back(at);
      kinds.members.push_back({at});
      continue;
    }
    std::uint64_t hash = 0;
    for (std::uint64_t print : record.fingerprints) hash = hash * 1099511628211ULL ^ print;
    std::vector<std::size_t>& same_hash = first_of[hash];
    auto same = std::find_if(same_hash.begin(), same_hash.end(), [&](std::size_t kind) {
      return records[kinds.first[kind]].fingerprints == record.fingerprints;
    });
    if (same == same_hash.end()) {
      same_hash.push_back(kinds.first.size());
      kinds.first.push_back(at);
      kinds.members.push_back({at});
    } else {
      record.duplicate_of = records[kinds.first[*same]].path;
      kinds.members[*same].push_back(at);
    }
  }
  return kinds;
}

// Names, for each kind whose members another kind holds all of, that larger kind, looked for
// among the holders of the kind's rarest fingerprint.
void find_containment(std::vector<ArchiveRecord>& records, const Kinds& kinds) {
  // Which kinds hold each fingerprint: pairs sorted by fingerprint, so a fingerprint's holders
  // stand side by side.
  std::vector<std::pair<std::uint64_t, std::size_t>> holders;
  for (std::size_t kind = 0; kind < kinds.first.size(); ++kind) {
    const std::vector<std::uint64_t>& prints = records[kinds.first[kind]].fingerprints;
    for (std::size_t i = 0; i < prints.size(); ++i) {
      if (i == 0 || prints[i] != prints[i - 1]) holders.emplace_back(prints[i], kind);
    }
  }
  std::sort(holders.begin(), holders.end());
  auto holders_of = [&holders](std::uint64_t print) {
    auto from = std::lower_bound(holders.begin(), holders.end(), std::make_pair(print, 0UL));
    auto to = from;
    while (to != holders.end() && to->first == print) ++to;
    return std::make_pair(from, to);
  };
  for (std::size_t kind = 0; kind < kinds.first.size(); ++kind) {
    const std::vector<std::uint64_t>& prints = records[kinds.first[kind]].fingerprints;
    auto fewest = holders_of(prints.front());
    for (std::uint64_t print : prints) {
      if (fewest.second - fewest.first == 1) break;  // only this kind holds it: none holds this
      auto these = holders_of(print);
      if (these.second - these.first < fewest.second - fewest.first) fewest = these;
    }
    for (auto other = fewest.first; other != fewest.second; ++other) {
      const std::vector<std::uint64_t>& larger = records[kinds.first[other->second]].fingerprints;
      if (other->second == kind || larger.size() <= prints.size()) continue;
      if (!std::includes(larger.begin(), larger.end(), prints.begin(), prints.end())) continue;
      for (std::size_t at : kinds.members[kind]) {
        records[at].contained_in = records[kinds.first[other->second]].path;
      }
      break;
    }
  }
}

}  // namespace

void find_likeness(std::vector<ArchiveRecord>& records) {
  Kinds kinds = group_duplicates(records);
  find_containment(records, kinds);
}

}  // namespace kel::collection
