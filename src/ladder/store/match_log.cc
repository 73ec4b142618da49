/*
 * Reads ranges of the match log and turns the joined match and game rows into entries the rating
 * code can replay. read_log_slices runs the queries and hands each range to a callback. read_log
 * is built on it and joins the slices into one view, renumbering their versions.
 */
#include "ladder/store/match_log.h"

#include <algorithm>

#include "arena/store/game_record.h"

namespace slotladder::store_rows {

void read_log_slices(Database& db, std::int64_t after, const std::function<void(const LogView& slice)>& each,
                     std::int64_t entries_per_slice) {
  // Entries placed after this are left for the next read, which starts
  // from the last slice's last_seq.
  std::int64_t end = db.query("SELECT COALESCE(MAX(log_seq), 0) FROM matches")[0].integer(0);
  // From 0 to an end of 25000, slices of 10000 cover 1-10000, 10001-20000 and 20001-25000. The
  // slice size must be positive for the loop to advance.
  for (std::int64_t from = after; from < end; from += entries_per_slice) {
    LogView slice;
    slice.last_seq = from;
    std::int64_t seq = from;
    auto index_of = [&](const std::string& sha) {
      auto [at, added] = slice.index.emplace(sha, slice.versions.size());
      if (added) slice.versions.push_back(sha);
      return at->second;
    };
    auto rows = db.query(
        "SELECT m.log_seq, m.seat_a, m.seat_b, m.finished, m.kind, g.game_index, g.status FROM matches m "
        "JOIN games g ON g.match_id = m.id WHERE m.log_seq > $1 AND m.log_seq <= $2 ORDER BY m.log_seq, g.game_index",
        {from, std::min(end, from + entries_per_slice)});
    for (const auto& row : rows) {
      // A match's rows are adjacent, so a new log_seq opens an entry. The query excludes `from`,
      // so the first row opens one and back() below is valid.
      if (row.integer(0) != seq) {
        seq = row.integer(0);
        slice.last_seq = seq;
        LoggedMatch entry;
        entry.a = index_of(row.text(1));
        entry.b = index_of(row.text(2));
        entry.match.finished = row.real(3);
        slice.log.push_back(std::move(entry));
        slice.kinds.push_back(row.text(4));
        slice.seqs.push_back(seq);
      }
      double seat0 = slotarena::seat0_points(static_cast<int>(row.integer(6)));
      // In game 0 seat_a sits in seat 0; otherwise the score is turned round, so 0 points for seat
      // 0 give seat_a 1.
      slice.log.back().match.scores_a.push_back(row.integer(5) == 0 ? seat0 : 1 - seat0);
    }
    // Frees the rows' text before the callback builds its own data.
    rows = {};
    each(slice);
  }
}

LogView read_log(Database& db, std::int64_t after, std::int64_t entries_per_slice) {
  LogView view;
  view.last_seq = after;
  read_log_slices(db, after, [&](const LogView& slice) {
    // The slice's version indices are its own: mapped to the view's.
    std::vector<std::size_t> ours(slice.versions.size());
    for (std::size_t k = 0; k < slice.versions.size(); ++k) {
      auto [at, added] = view.index.emplace(slice.versions[k], view.versions.size());
      if (added) view.versions.push_back(slice.versions[k]);
      ours[k] = at->second;
    }
    for (std::size_t k = 0; k < slice.log.size(); ++k) {
      LoggedMatch entry = slice.log[k];
      entry.a = ours[entry.a];
      entry.b = ours[entry.b];
      view.log.push_back(std::move(entry));
    }
    view.kinds.insert(view.kinds.end(), slice.kinds.begin(), slice.kinds.end());
    view.seqs.insert(view.seqs.end(), slice.seqs.begin(), slice.seqs.end());
    // Slices come in ascending order, so the last one's value stays.
    view.last_seq = slice.last_seq;
  }, entries_per_slice);
  return view;
}

}  // namespace slotladder::store_rows
