// Every archive matched in turn through the index: the matching costs a look-up a member.
#include "collection/dat_check.h"

namespace kel::collection {

void match_dats(CollectionCheck& check, const dat::Index& index) {
  const std::vector<dat::Game>& games = index.games();
  std::vector<bool> named(games.size(), false);
  for (ArchiveRecord& record : check.archives) {
    dat::Match match = index.match(record.contents);
    record.dat_game.clear();
    if (match.kind != dat::MatchKind::none) {
      named[match.game] = true;
      record.dat_game = games[match.game].name;
    }
    record.dat_match = std::move(match);
  }
  check.dat_checked = true;
  check.dat_missing.clear();
  for (std::size_t game = 0; game < games.size(); ++game) {
    if (!named[game] && !games[game].roms.empty()) check.dat_missing.push_back(games[game].name);
  }
}

}  // namespace kel::collection
