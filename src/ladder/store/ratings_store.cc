// The match log is the truth: recompute replays it from every version's
// activation with the same rating policy the live updates use, and so finds
// the live numbers again, to the last bit. The Bradley-Terry refit reads the
// same log's rated games.
#include <map>

#include "ladder/store/ladder_store.h"
#include "ladder/store/match_log.h"
#include "ladder/store/rating_history.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

using store_rows::LogView;
using store_rows::read_log;

namespace {

// The log replayed from every version's activation, as recompute replays
// it: each version's rating at the end, and each entry's two ratings.
struct LogReplay {
  LogView view;
  std::vector<VersionRating> ratings;
  std::vector<MatchRatings> after;
};

LogReplay replay_log(Database& tx, const RatingConfig& config) {
  LogReplay replay{read_log(tx), {}, {}};
  auto& view = replay.view;
  // Every version that ever passed validation starts where it started live.
  std::map<std::string, double> activated;
  for (const auto& row : tx.query("SELECT sha, activated FROM versions WHERE activated IS NOT NULL ORDER BY sha")) {
    activated.emplace(row.text(0), row.real(1));
    auto [at, added] = view.index.emplace(row.text(0), view.versions.size());
    if (added) view.versions.push_back(row.text(0));
  }
  replay.ratings.resize(view.versions.size());
  for (std::size_t i = 0; i < view.versions.size(); ++i) {
    auto start = activated.find(view.versions[i]);
    if (start == activated.end())
      throw StoreFailure(StoreFailure::Kind::conflict,
                         "version " + view.versions[i] + " is in the match log but never passed validation");
    replay.ratings[i] = initial_rating(config, start->second);
  }
  replay_match_log(replay.ratings, view.log, config, replay.after);
  return replay;
}

}  // namespace

std::vector<RatingRow> LadderStore::recompute() {
  std::vector<RatingRow> out;
  db_.transaction([&](Database& tx) {
    LogReplay replay = replay_log(tx, config_.rating);
    const auto& view = replay.view;
    std::vector<std::int64_t> games(view.versions.size(), 0);
    std::vector<std::optional<double>> last_game(view.versions.size());
    for (const auto& entry : view.log) {
      auto played = static_cast<std::int64_t>(entry.match.scores_a.size());
      games[entry.a] += played;
      games[entry.b] += played;
      last_game[entry.a] = last_game[entry.b] = entry.match.finished;
    }
    for (std::size_t i = 0; i < view.versions.size(); ++i) {
      const auto& r = replay.ratings[i];
      tx.query("UPDATE versions SET rating = $1, rd = $2, volatility = $3, rated_at = $4, games = $5, last_game = $6 "
               "WHERE sha = $7",
               {r.rating, r.rd, r.volatility, store_rows::nullable(r.rated_at), games[i],
                store_rows::nullable(last_game[i]), view.versions[i]});
      out.push_back({view.versions[i], r.rating, r.rd, r.volatility, r.rated_at, games[i]});
    }
    // The histories follow the numbers: written only where they changed
    // (a new rating setting), so a recompute that finds the live numbers
    // writes none.
    keep_logged_ratings(tx, view, replay.after);
  });
  return out;
}

std::int64_t LadderStore::keep_missing_histories() {
  std::int64_t written = 0;
  if (!logged_ratings_missing(db_)) return 0;
  db_.transaction([&](Database& tx) {
    if (!logged_ratings_missing(tx)) return;
    LogReplay replay = replay_log(tx, config_.rating);
    written = keep_logged_ratings(tx, replay.view, replay.after);
  });
  return written;
}

void LadderStore::refit() {
  std::vector<std::string> versions;
  std::vector<BtRating> fits;
  rated_matches_.with_caught_up(db_, [&](const std::vector<std::string>& rated, const std::vector<BtMatch>& matches) {
    versions = rated;
    fits = refit_bradley_terry(versions.size(), matches, config_.bt);
  });
  // Sent together with the commit where the database can: the writers'
  // lock is held for one round trip, not one per version.
  db_.transaction([&](Database& tx) {
    for (std::size_t i = 0; i < versions.size(); ++i)
      tx.execute("UPDATE versions SET bt = $1, bt_low = $2, bt_high = $3 WHERE sha = $4",
                 {store_rows::nullable(fits.at(i).bt), store_rows::nullable(fits.at(i).bt_low),
                  store_rows::nullable(fits.at(i).bt_high), versions[i]});
  });
}

}  // namespace slotladder
