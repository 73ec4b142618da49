/*
 * Folds the match log's joined rows, one per game, into one entry per match, naming versions by
 * indexes given out in order of first appearance.
 */
#include "ladder/store/match_log.h"

#include "arena/store/game_record.h"

namespace slotladder::store_rows {

LogView read_log(Database& db, std::int64_t after) {
  LogView view;
  view.last_seq = after;
  auto rows = db.query(
      "SELECT m.log_seq, m.seat_a, m.seat_b, m.finished, m.kind, g.game_index, g.status FROM matches m "
      "JOIN games g ON g.match_id = m.id WHERE m.log_seq > $1 ORDER BY m.log_seq, g.game_index",
      {after});
  std::int64_t seq = after;
  auto index_of = [&](const std::string& sha) {
    auto [at, added] = view.index.emplace(sha, view.versions.size());
    if (added) view.versions.push_back(sha);
    return at->second;
  };
  for (const auto& row : rows) {
    // Rows of one match are adjacent, so a changed log_seq starts a new entry. The query returns
    // only log_seq above `after`, so the first row always does, and log.back() below has an entry.
    if (row.integer(0) != seq) {
      seq = row.integer(0);
      view.last_seq = seq;
      LoggedMatch entry;
      entry.a = index_of(row.text(1));
      entry.b = index_of(row.text(2));
      entry.match.finished = row.real(3);
      view.log.push_back(std::move(entry));
      view.kinds.push_back(row.text(4));
    }
    double seat0 = slotarena::seat0_points(static_cast<int>(row.integer(6)));
    // When seat 0 scores 1 in game 1, seat_a gets 0.
    view.log.back().match.scores_a.push_back(row.integer(5) == 0 ? seat0 : 1 - seat0);
  }
  return view;
}

}  // namespace slotladder::store_rows
