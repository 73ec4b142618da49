#include "ladder/store/rating_history.h"

#include <algorithm>

#include "ladder/store/match_log.h"

namespace slotladder {

void RatingHistories::catch_up(Database& db, const RatingConfig& config) {
  std::lock_guard lock(mutex_);
  catch_up_locked(db, config);
  let_go_beyond_budget();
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
  for (std::size_t i = 0; i < view.versions.size(); ++i) {
    const auto& sha = view.versions[i];
    auto [at, added] = index_.emplace(sha, versions_.size());
    mine[i] = at->second;
    if (!added) continue;
    auto when = activated.find(sha);
    double start = when == activated.end() ? 0 : when->second;
    versions_.push_back(sha);
    ratings_.push_back(initial_rating(config, start));
    auto held = held_.find(sha);
    held_at_.push_back(held == held_.end() ? nullptr : &held->second);
    if (held_at_.back()) {
      held_at_.back()->points.push_back({0, config.initial_rating, config.initial_rd, start});
      ++held_points_;
    }
  }
  for (const auto& entry : view.log) {
    std::size_t a = mine[entry.a], b = mine[entry.b];
    auto next = rate_match(ratings_[a], ratings_[b], entry.match, config);
    ratings_[a] = next.a;
    ratings_[b] = next.b;
    if (entry.match.scores_a.empty()) continue;
    for (std::size_t side : {a, b}) {
      if (!held_at_[side]) continue;
      held_at_[side]->points.push_back(
          {ratings_[side].games, ratings_[side].rating, ratings_[side].rd, entry.match.finished});
      ++held_points_;
    }
  }
  last_seq_ = view.last_seq;
}

std::map<std::string, std::vector<RatingPoint>> RatingHistories::of(Database& db, const RatingConfig& config,
                                                                    const std::vector<std::string>& versions) {
  std::lock_guard lock(mutex_);
  catch_up_locked(db, config);
  ++views_;
  std::vector<std::string> missing;
  for (const auto& sha : versions)
    if (index_.count(sha) && !held_.count(sha)) missing.push_back(sha);
  if (!missing.empty()) {
    // One replay from the start finds the missing and keeps the held.
    for (const auto& [sha, held] : held_) missing.push_back(sha);
    restart_holding(missing);
    catch_up_locked(db, config);
  }
  std::map<std::string, std::vector<RatingPoint>> out;
  for (const auto& sha : versions) {
    auto held = held_.find(sha);
    if (held != held_.end()) {
      held->second.viewed = views_;
      out[sha] = held->second.points;
      continue;
    }
    // Not in the log yet: its start, once it is active.
    auto rows = db.query("SELECT activated FROM versions WHERE sha = $1 AND activated IS NOT NULL", {sha});
    if (!rows.empty()) out[sha] = {{0, config.initial_rating, config.initial_rd, rows[0].real(0)}};
  }
  let_go_beyond_budget();
  return out;
}

void RatingHistories::restart_holding(const std::vector<std::string>& shas) {
  std::unordered_map<std::string, Held> kept;
  for (const auto& sha : shas) {
    auto was = held_.find(sha);
    kept[sha].viewed = was == held_.end() ? 0 : was->second.viewed;
  }
  held_ = std::move(kept);
  held_at_.clear();
  held_points_ = 0;
  last_seq_ = 0;
  index_.clear();
  versions_.clear();
  ratings_.clear();
}

void RatingHistories::let_go_beyond_budget() {
  while (held_points_ > kept_points_ && !held_.empty()) {
    auto oldest = std::min_element(held_.begin(), held_.end(),
                                   [](const auto& x, const auto& y) { return x.second.viewed < y.second.viewed; });
    held_points_ -= oldest->second.points.size();
    if (auto at = index_.find(oldest->first); at != index_.end()) held_at_[at->second] = nullptr;
    held_.erase(oldest);
  }
}

}  // namespace slotladder
