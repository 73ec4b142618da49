// The match log is the truth: recompute replays it from every version's
// activation with the same rating policy the live updates use, and so finds
// the live numbers again, to the last bit. The Bradley-Terry refit reads the
// same log's rated games.
#include <map>

#include "ladder/store/ladder_store.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

namespace {

struct LogView {
  std::vector<std::string> versions;  // index → sha
  std::map<std::string, std::size_t> index;
  std::vector<LoggedMatch> log;
  std::vector<std::string> kinds;  // of each log entry
};

// The match log with its games' scores from seat_a's side, in log order.
LogView read_log(Database& db) {
  LogView view;
  auto rows = db.query(
      "SELECT m.log_seq, m.seat_a, m.seat_b, m.finished, m.kind, g.game_index, g.status FROM matches m "
      "JOIN games g ON g.match_id = m.id WHERE m.log_seq IS NOT NULL ORDER BY m.log_seq, g.game_index");
  std::int64_t seq = 0;
  auto index_of = [&](const std::string& sha) {
    auto [at, added] = view.index.emplace(sha, view.versions.size());
    if (added) view.versions.push_back(sha);
    return at->second;
  };
  for (const auto& row : rows) {
    if (row.integer(0) != seq) {
      seq = row.integer(0);
      LoggedMatch entry;
      entry.a = index_of(row.text(1));
      entry.b = index_of(row.text(2));
      entry.match.finished = row.real(3);
      view.log.push_back(std::move(entry));
      view.kinds.push_back(row.text(4));
    }
    double seat0 = slotarena::seat0_points(static_cast<int>(row.integer(6)));
    view.log.back().match.scores_a.push_back(row.integer(5) == 0 ? seat0 : 1 - seat0);
  }
  return view;
}

}  // namespace

std::vector<RatingRow> LadderStore::recompute() {
  std::vector<RatingRow> out;
  db_.transaction([&](Database& tx) {
    LogView view = read_log(tx);
    // Every version that ever passed validation starts where it started live.
    for (const auto& row : tx.query("SELECT sha, activated FROM versions WHERE activated IS NOT NULL ORDER BY sha")) {
      auto [at, added] = view.index.emplace(row.text(0), view.versions.size());
      if (added) view.versions.push_back(row.text(0));
    }
    std::vector<VersionRating> ratings(view.versions.size());
    std::vector<std::int64_t> games(view.versions.size(), 0);
    std::vector<std::optional<double>> last_game(view.versions.size());
    for (std::size_t i = 0; i < view.versions.size(); ++i) {
      auto row = tx.query("SELECT activated FROM versions WHERE sha = $1", {view.versions[i]});
      if (row.empty() || !row[0][0])
        throw StoreFailure(StoreFailure::Kind::conflict,
                           "version " + view.versions[i] + " is in the match log but never passed validation");
      ratings[i] = initial_rating(config_.rating, row[0].real(0));
    }
    for (const auto& entry : view.log) {
      auto played = static_cast<std::int64_t>(entry.match.scores_a.size());
      games[entry.a] += played;
      games[entry.b] += played;
      last_game[entry.a] = last_game[entry.b] = entry.match.finished;
    }
    replay_match_log(ratings, view.log, config_.rating);
    for (std::size_t i = 0; i < view.versions.size(); ++i) {
      const auto& r = ratings[i];
      tx.query("UPDATE versions SET rating = $1, rd = $2, volatility = $3, rated_at = $4, games = $5, last_game = $6 "
               "WHERE sha = $7",
               {r.rating, r.rd, r.volatility, store_rows::nullable(r.rated_at), games[i],
                store_rows::nullable(last_game[i]), view.versions[i]});
      out.push_back({view.versions[i], r.rating, r.rd, r.volatility, r.rated_at, games[i]});
    }
  });
  return out;
}

void LadderStore::refit() {
  LogView view = read_log(db_);
  std::vector<BtMatch> matches;
  for (std::size_t k = 0; k < view.log.size(); ++k) {
    if (view.kinds[k] != kRated) continue;
    const auto& entry = view.log[k];
    double points = 0;
    for (double s : entry.match.scores_a) points += s;
    matches.push_back({entry.a, entry.b, points, static_cast<int>(entry.match.scores_a.size())});
  }
  auto fits = refit_bradley_terry(view.versions.size(), matches, config_.bt);
  db_.transaction([&](Database& tx) {
    for (std::size_t i = 0; i < view.versions.size(); ++i)
      tx.query("UPDATE versions SET bt = $1, bt_low = $2, bt_high = $3 WHERE sha = $4",
               {store_rows::nullable(fits.at(i).bt), store_rows::nullable(fits.at(i).bt_low),
                store_rows::nullable(fits.at(i).bt_high), view.versions[i]});
  });
}

}  // namespace slotladder
