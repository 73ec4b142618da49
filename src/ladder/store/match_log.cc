#include "ladder/store/match_log.h"

#include <algorithm>

#include "arena/store/game_record.h"

namespace slotladder::store_rows {

// The log is read a slice at a time: a query's rows (two per entry, each
// column as text) take several times the memory of the view made of them,
// and the whole log in one query put the server's memory, during a refit,
// in proportion to the log (about 1 KB per entry).
constexpr std::int64_t kSliceEntries = 10000;

LogView read_log(Database& db, std::int64_t after) {
  LogView view;
  view.last_seq = after;
  // Entries placed after this are left for the next read, which starts
  // from view.last_seq.
  std::int64_t end = db.query("SELECT COALESCE(MAX(log_seq), 0) FROM matches")[0].integer(0);
  std::int64_t seq = after;
  auto index_of = [&](const std::string& sha) {
    auto [at, added] = view.index.emplace(sha, view.versions.size());
    if (added) view.versions.push_back(sha);
    return at->second;
  };
  for (std::int64_t from = after; from < end; from += kSliceEntries) {
    auto rows = db.query(
        "SELECT m.log_seq, m.seat_a, m.seat_b, m.finished, m.kind, g.game_index, g.status FROM matches m "
        "JOIN games g ON g.match_id = m.id WHERE m.log_seq > $1 AND m.log_seq <= $2 ORDER BY m.log_seq, g.game_index",
        {from, std::min(end, from + kSliceEntries)});
    for (const auto& row : rows) {
      if (row.integer(0) != seq) {
        seq = row.integer(0);
        view.last_seq = seq;
        LoggedMatch entry;
        entry.a = index_of(row.text(1));
        entry.b = index_of(row.text(2));
        entry.match.finished = row.real(3);
        view.log.push_back(std::move(entry));
        view.kinds.push_back(row.text(4));
        view.seqs.push_back(seq);
      }
      double seat0 = slotarena::seat0_points(static_cast<int>(row.integer(6)));
      view.log.back().match.scores_a.push_back(row.integer(5) == 0 ? seat0 : 1 - seat0);
    }
  }
  return view;
}

}  // namespace slotladder::store_rows
