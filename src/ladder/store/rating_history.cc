/*
 * Replays the log's entries past last_seq_ onto ratings kept in memory, then hands out copies of
 * the histories asked for. A sha's position in index_ is shared by versions_, ratings_ and
 * points_, so the three must grow together. Both public methods take mutex_ before calling
 * catch_up_locked, which must not lock it again: a std::mutex is not recursive.
 */
#include "ladder/store/rating_history.h"

#include "ladder/store/match_log.h"

namespace slotladder {

void RatingHistories::catch_up(Database& db, const RatingConfig& config) {
  std::lock_guard lock(mutex_);
  catch_up_locked(db, config);
}

void RatingHistories::catch_up_locked(Database& db, const RatingConfig& config) {
  store_rows::LogView view = store_rows::read_log(db, last_seq_);
  if (view.log.empty()) return;
  // The log's new versions start where recompute starts them: at their
  // activation, the first point of their history.
  std::vector<std::size_t> mine(view.versions.size());
  bool new_versions = false;
  for (std::size_t i = 0; i < view.versions.size(); ++i) new_versions |= !index_.count(view.versions[i]);
  std::map<std::string, double> activated;
  if (new_versions)
    for (const auto& row : db.query("SELECT sha, activated FROM versions WHERE activated IS NOT NULL"))
      activated[row.text(0)] = row.real(1);
  // The view numbers its versions afresh on each read, so mine maps those indexes to the lasting
  // ones. With 8 versions known, a view of a new sha and the one at 5 gives mine = {8, 5}.
  for (std::size_t i = 0; i < view.versions.size(); ++i) {
    const auto& sha = view.versions[i];
    auto [at, added] = index_.emplace(sha, versions_.size());
    mine[i] = at->second;
    if (!added) continue;
    auto when = activated.find(sha);
    double start = when == activated.end() ? 0 : when->second;
    versions_.push_back(sha);
    ratings_.push_back(initial_rating(config, start));
    points_.push_back({{0, config.initial_rating, config.initial_rd, start}});
  }
  for (const auto& entry : view.log) {
    std::size_t a = mine[entry.a], b = mine[entry.b];
    // Both new ratings come from the two ratings before the match; neither is stored until both
    // are found.
    auto next = rate_match(ratings_[a], ratings_[b], entry.match, config);
    ratings_[a] = next.a;
    ratings_[b] = next.b;
    if (entry.match.scores_a.empty()) continue;
    for (std::size_t side : {a, b}) points_[side].push_back({ratings_[side].games, ratings_[side].rating,
                                                             ratings_[side].rd, entry.match.finished});
  }
  last_seq_ = view.last_seq;
}

std::map<std::string, std::vector<RatingPoint>> RatingHistories::of(Database& db, const RatingConfig& config,
                                                                    const std::vector<std::string>& versions) {
  std::lock_guard lock(mutex_);
  catch_up_locked(db, config);
  std::map<std::string, std::vector<RatingPoint>> out;
  for (const auto& sha : versions) {
    auto at = index_.find(sha);
    if (at != index_.end()) {
      // Copied while the lock is held, as a later catch-up may grow points_.
      out[sha] = points_[at->second];
      continue;
    }
    // Not in the log yet: its start, once it is active.
    auto rows = db.query("SELECT activated FROM versions WHERE sha = $1 AND activated IS NOT NULL", {sha});
    if (!rows.empty()) out[sha] = {{0, config.initial_rating, config.initial_rd, rows[0].real(0)}};
  }
  return out;
}

}  // namespace slotladder
