/*
 * Reads versions' rating histories from the match rows and writes replayed ratings back into them.
 * Reading builds each history from its activation point and gives up as a whole at the first
 * missing rating. Writing compares the replay with the stored rows one slice of the log at a time,
 * gathers the differences across slices and sends them in batches through one fixed UPDATE
 * statement.
 */
#include "ladder/store/rating_history.h"

#include <algorithm>

namespace slotladder {

namespace {

// A logged match has two games, each counted to both its versions.
constexpr std::int64_t kGamesPerLoggedMatch = 2;

// Matches rewritten by one statement; missing ones are NULL rows, which
// name no match, so that every statement has the same text.
constexpr std::size_t kRowsPerUpdate = 256;

// Built once, on first use. Each row takes five placeholders, the log_seq first and then the four
// ratings: row 0 has $1 to $5, row 1 has $6 to $10. The order must match the values queued in
// keep_logged_ratings.
const std::string& rewrite_sql() {
  static const std::string sql = [] {
    std::string values;
    for (std::size_t i = 0; i < kRowsPerUpdate; ++i) {
      values += i ? ", (" : "(";
      for (std::size_t k = 1; k <= 5; ++k) values += (k > 1 ? ", $" : "$") + std::to_string(5 * i + k);
      values += ")";
    }
    return "UPDATE matches SET rating_a = kept.column2, rd_a = kept.column3, rating_b = kept.column4, "
           "rd_b = kept.column5 FROM (VALUES " + values + ") AS kept WHERE matches.log_seq = kept.column1";
  }();
  return sql;
}

}  // namespace

std::optional<std::map<std::string, std::vector<RatingPoint>>> read_rating_histories(
    Database& db, const RatingConfig& config, const std::vector<std::string>& versions) {
  std::map<std::string, std::vector<RatingPoint>> out;
  for (const auto& sha : versions) {
    auto activated = db.query("SELECT activated FROM versions WHERE sha = $1 AND activated IS NOT NULL", {sha});
    if (activated.empty()) continue;
    std::vector<RatingPoint> points{{0, config.initial_rating, config.initial_rd, activated[0].real(0)}};
    auto rows = db.query("SELECT seat_a, rating_a, rd_a, rating_b, rd_b, finished FROM matches WHERE log_seq IS NOT NULL "
                         "AND (seat_a = $1 OR seat_b = $1) ORDER BY log_seq",
                         {sha});
    for (const auto& row : rows) {
      // The column of this version's rating, with its rd right after it: 1 and 2 when it sat in
      // seat a, 3 and 4 in seat b.
      std::size_t side = row.text(0) == sha ? 1 : 3;
      if (!row[side] || !row[side + 1]) return std::nullopt;
      points.push_back(
          {points.back().games + kGamesPerLoggedMatch, row.real(side), row.real(side + 1), row.real(5)});
    }
    out[sha] = std::move(points);
  }
  return out;
}

// An empty log has nothing missing, so it gives false.
bool logged_ratings_missing(Database& db) {
  auto oldest = db.query("SELECT rating_a FROM matches WHERE log_seq IS NOT NULL ORDER BY log_seq LIMIT 1");
  return !oldest.empty() && !oldest[0][0];
}

std::int64_t keep_logged_ratings(Database& tx, const store_rows::LogView& view, std::span<const MatchRatings> after) {
  std::int64_t written = 0;
  std::vector<SqlValue> rows;
  auto write = [&](bool all) {
    // Without `all`, only full batches go out and the rest waits for later slices. With 300 rows
    // queued, one batch of 256 is sent and 44 stay; the final call sends those, padded to full
    // size.
    while (rows.size() >= 5 * kRowsPerUpdate || (all && !rows.empty())) {
      std::vector<SqlValue> params(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(
                                                                    std::min(rows.size(), 5 * kRowsPerUpdate)));
      rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(params.size()));
      params.resize(5 * kRowsPerUpdate, nullptr);
      tx.execute(rewrite_sql(), params);
    }
  };
  // The range query relies on view.seqs being in ascending order, and `after` must run parallel to
  // it, since both are read at the same i.
  for (std::size_t first = 0; first < view.seqs.size(); first += store_rows::kSliceEntries) {
    std::size_t end = std::min(view.seqs.size(), first + static_cast<std::size_t>(store_rows::kSliceEntries));
    std::map<std::int64_t, SqlRow> kept;
    for (auto& row : tx.query("SELECT log_seq, rating_a, rd_a, rating_b, rd_b FROM matches WHERE log_seq >= $1 AND "
                              "log_seq <= $2",
                              {view.seqs[first], view.seqs[end - 1]}))
      kept.emplace(row.integer(0), std::move(row));
    for (std::size_t i = first; i < end; ++i) {
      const auto& r = after[i];
      auto found = kept.find(view.seqs[i]);
      // Doubles travel in their shortest round-trip form: a kept rating
      // equal to the replay's reads back to the same bits.
      auto same = [&](std::size_t column, double value) {
        return found != kept.end() && found->second[column] && found->second.real(column) == value;
      };
      // A row not found, or one with a NULL rating, never compares as the same, so its ratings are
      // queued as well.
      if (same(1, r.a.rating) && same(2, r.a.rd) && same(3, r.b.rating) && same(4, r.b.rd)) continue;
      rows.insert(rows.end(), {view.seqs[i], r.a.rating, r.a.rd, r.b.rating, r.b.rd});
      ++written;
    }
    write(false);
  }
  write(true);
  return written;
}

}  // namespace slotladder
