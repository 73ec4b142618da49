/*
 * Turns stored matches and games into short per-version lists and copies them into matchmaking
 * candidates. fill_in takes the lock and calls catch_up, which reads rows in rising id order and
 * hands them to add_match and add_game; both go through remember, which does the ordering and
 * trimming. The lists, the last ids seen and the first-read flag are shared state that catch_up
 * changes without locking, so it must be entered with mutex_ held.
 */
#include "ladder/store/queue_recent.h"

#include <algorithm>

#include "arena/store/game_record.h"
#include "ladder/store/records.h"

namespace slotladder::store_rows {

namespace {

// Puts (id, value) in its place in a list kept newest first and no longer
// than `keep`; an id already there is not counted twice.
template <typename T>
void remember(std::vector<std::pair<std::int64_t, T>>& newest_first, std::int64_t id, T value, int keep) {
  // Finds the first entry not newer than id, so that inserting there keeps the order. With keep 3
  // and ids 9, 7, 4, id 8 lands before 7 and 4 drops off; id 3 would land at position 3 and is
  // turned away below.
  auto at = std::find_if(newest_first.begin(), newest_first.end(), [&](const auto& e) { return e.first <= id; });
  if (at != newest_first.end() && at->first == id) return;
  if (at - newest_first.begin() >= keep) return;
  newest_first.insert(at, {id, std::move(value)});
  if (static_cast<int>(newest_first.size()) > keep) newest_first.pop_back();
}

bool own_failure(const std::optional<std::string>& failure) {
  // A game without a failure still enters the list as false: it adds to the games counted but not
  // to the crashes.
  if (!failure) return false;
  return *failure == slotarena::kLostCrash || *failure == slotarena::kLostTimeout ||
         *failure == slotarena::kLostStart || *failure == slotarena::kLostInvalidOutput;
}

}  // namespace

void RecentPast::add_match(std::int64_t id, const std::string& a, const std::string& b) {
  remember(past_[a].opponents, id, b, opponents_);
  remember(past_[b].opponents, id, a, opponents_);
}

void RecentPast::add_game(std::int64_t id, const std::string& seat, const std::optional<std::string>& failure) {
  remember(past_[seat].games, id, own_failure(failure), games_);
}

void RecentPast::catch_up(Database& db, std::int64_t first_window) {
  SqlRows matches, games;
  if (!read_) {
    // The newest ids first, so that the window's rows and every later read
    // meet without a gap or an overlap.
    auto last = db.query("SELECT (SELECT COALESCE(MAX(id), 0) FROM matches), (SELECT COALESCE(MAX(id), 0) FROM games)");
    std::int64_t top_match = last[0].integer(0), top_game = last[0].integer(1);
    // With a top id of 50000 and a window of 20000, ids 30001 to 50000 are read. A top id below
    // the window gives a negative bound, which cuts off no positive id.
    std::int64_t since = top_match - first_window;
    matches = db.query("SELECT id, seat_a, seat_b, kind FROM matches WHERE id > $1 AND id <= $2 ORDER BY id",
                       {since, top_match});
    games = db.query(
        "SELECT id, seat0, seat1, failure0, failure1 FROM games WHERE match_id > $1 AND id <= $2 ORDER BY id",
        {since, top_game});
    last_match_ = top_match;
    last_game_ = top_game;
    read_ = true;
  } else {
    matches = db.query("SELECT id, seat_a, seat_b, kind FROM matches WHERE id > $1 ORDER BY id", {last_match_});
    games = db.query("SELECT id, seat0, seat1, failure0, failure1 FROM games WHERE id > $1 ORDER BY id", {last_game_});
  }
  for (const auto& row : matches) {
    last_match_ = std::max(last_match_, row.integer(0));
    // A validation match is a version against itself: no opponent.
    if (row.text(3) != kValidation) add_match(row.integer(0), row.text(1), row.text(2));
  }
  for (const auto& row : games) {
    last_game_ = std::max(last_game_, row.integer(0));
    if (row.text(1) == row.text(2)) continue;  // a validation game
    add_game(row.integer(0), row.text(1), row[3]);
    add_game(row.integer(0), row.text(2), row[4]);
  }
}

void RecentPast::fill_in(Database& db, std::int64_t first_window, std::vector<Candidate>& candidates) {
  std::lock_guard lock(mutex_);
  catch_up(db, first_window);
  for (auto& c : candidates) {
    auto found = past_.find(c.version);
    // A version with nothing remembered keeps the values its candidate came with.
    if (found == past_.end()) continue;
    const Past& p = found->second;
    c.recent_opponents.clear();
    for (const auto& [id, opponent] : p.opponents) c.recent_opponents.push_back(opponent);
    c.recent_games = static_cast<int>(p.games.size());
    c.recent_crashes = static_cast<int>(std::count_if(p.games.begin(), p.games.end(), [](const auto& g) { return g.second; }));
  }
}

}  // namespace slotladder::store_rows
