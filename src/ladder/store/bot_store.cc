// What a bot's page reads: its versions, their rating histories, their
// head-to-head counts, their recent games and failures; and the workers'
// recent pace for the admin's page. Each read takes only the rows it shows,
// through the games' per-seat indexes, so that a bot's page stays quick on
// a ladder of many versions and games.
#include <algorithm>
#include <set>

#include "ladder/store/ladder_store.h"
#include "ladder/store/rating_history.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

namespace {

// The failure kinds a game is lost by without being outplayed.
constexpr const char* kFailureKinds = "('crash', 'timeout', 'start', 'invalid_output')";

}  // namespace

std::vector<Version> LadderStore::bot_versions(const std::string& bot, double now) {
  auto rows = db_.query(std::string("SELECT ") + store_rows::kVersionColumns +
                            " FROM versions WHERE bot = $1 ORDER BY created, sha",
                        {bot});
  std::vector<Version> out;
  for (const auto& row : rows) {
    Version v = store_rows::version_from(row);
    auto shown = displayed_rating(store_rows::rating_of(v), now, config_.rating);
    v.rd = shown.rd;
    v.provisional = shown.provisional;
    out.push_back(std::move(v));
  }
  return out;
}

std::map<std::string, std::vector<RatingPoint>> LadderStore::rating_history(const std::vector<std::string>& versions) {
  if (auto histories = read_rating_histories(db_, config_.rating, versions)) return std::move(*histories);
  // A ladder made before the log kept its ratings: they are written once.
  keep_missing_histories();
  if (auto histories = read_rating_histories(db_, config_.rating, versions)) return std::move(*histories);
  throw StoreFailure(StoreFailure::Kind::conflict, "a logged match of these versions has no ratings kept");
}

std::vector<HeadToHead> LadderStore::head_to_head(const std::vector<std::string>& versions) {
  std::map<std::pair<std::string, std::string>, HeadToHead> counts;
  for (const auto& sha : versions) {
    // From each seat in turn; a validation game (the version against
    // itself) has no opponent.
    for (int seat : {0, 1}) {
      std::string mine = seat == 0 ? "seat0" : "seat1", theirs = seat == 0 ? "seat1" : "seat0";
      auto rows = db_.query("SELECT " + theirs + ", winner, COUNT(*) FROM games WHERE " + mine + " = $1 AND " + theirs +
                                " <> $1 GROUP BY " + theirs + ", winner",
                            {sha});
      for (const auto& row : rows) {
        auto& h = counts[{sha, row.text(0)}];
        h.version = sha;
        h.opponent = row.text(0);
        auto winner = row.integer(1);
        auto n = row.integer(2);
        if (winner < 0) h.draws += n;
        else if (winner == seat) h.wins += n;
        else h.losses += n;
      }
    }
  }
  std::vector<HeadToHead> out;
  for (auto& [key, h] : counts) out.push_back(std::move(h));
  return out;
}

std::vector<LadderGame> LadderStore::games_of(const std::vector<std::string>& versions, int limit, bool failures_only) {
  limit = std::clamp(limit, 1, 1000);
  // Per version and seat through the (seat, id) indexes, each taking at
  // most `limit`; the newest `limit` of them all are the answer.
  std::map<std::int64_t, LadderGame, std::greater<>> found;
  for (const auto& sha : versions) {
    for (const char* seat : {"0", "1"}) {
      std::string sql = std::string("SELECT ") + store_rows::kGameColumns + " FROM games WHERE seat" + seat + " = $1";
      if (failures_only) sql += std::string(" AND failure") + seat + " IN " + kFailureKinds;
      sql += " ORDER BY id DESC LIMIT $2";
      for (const auto& row : db_.query(sql, {sha, std::int64_t{limit}})) {
        LadderGame g = store_rows::game_from(row);
        found.emplace(g.id, std::move(g));
      }
    }
  }
  std::vector<LadderGame> out;
  for (auto& [id, g] : found) {
    if (static_cast<int>(out.size()) == limit) break;
    out.push_back(std::move(g));
  }
  return out;
}

std::map<std::string, std::string> LadderStore::bot_names(const std::vector<std::string>& versions) {
  std::map<std::string, std::string> out;
  std::set<std::string> unique(versions.begin(), versions.end());
  // A few hundred names per statement keeps each statement small in both
  // databases.
  std::vector<std::string> batch;
  auto flush = [&] {
    if (batch.empty()) return;
    std::string sql = "SELECT sha, bot FROM versions WHERE sha IN (";
    std::vector<SqlValue> params;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      sql += (i ? ", $" : "$") + std::to_string(i + 1);
      params.push_back(batch[i]);
    }
    for (const auto& row : db_.query(sql + ")", params)) out[row.text(0)] = row.text(1);
    batch.clear();
  };
  for (const auto& sha : unique) {
    batch.push_back(sha);
    if (batch.size() == 200) flush();
  }
  flush();
  return out;
}

std::map<std::string, std::int64_t> LadderStore::worker_games_since(double since) {
  std::map<std::string, std::int64_t> out;
  for (const auto& row : db_.query("SELECT m.worker, COUNT(*) FROM games g JOIN matches m ON m.id = g.match_id "
                                   "WHERE g.played >= $1 AND m.worker IS NOT NULL GROUP BY m.worker",
                                   {since}))
    out[row.text(0)] = row.integer(1);
  return out;
}

}  // namespace slotladder
