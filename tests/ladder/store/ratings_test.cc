// Ratings from the match log: the live numbers, recomputed exactly; the
// results exported as one arena run; the board's order.
#include <map>
#include <sstream>

#include "arena/base/bounded_json.h"
#include "arena/store/run_json.h"
#include "ladder/store/match_log.h"
#include "support/store_fixture.h"

namespace slotladder::testing {
namespace {

using Ratings = StoreTest;

TEST_P(Ratings, RecomputeGivesTheLiveNumbersExactly) {
  std::vector<std::string> v;
  for (const char* bot : {"a", "b", "c", "d"}) v.push_back(active(bot, std::string("author-") + bot));
  // Uneven gaps between matches, so that idle growth differs per version,
  // and every kind of result.
  const int statuses[] = {kSeat0Wins, kSeat1Wins, kDraw, kSeat0Invalid, 3, 6};
  for (int k = 0; k < 60; ++k) {
    now_ += 37.5 * (k % 7) + 3600 * (k % 5 == 0);
    play_rated(v[k % 4], v[(k * 3 + 1) % 4 == k % 4 ? (k + 1) % 4 : (k * 3 + 1) % 4], statuses[k % 6],
               statuses[(k / 6) % 6]);
  }
  std::vector<Version> live;
  for (const auto& sha : v) live.push_back(*store_->version(sha));
  // Recompute from a state nothing could be read from.
  db_->query("UPDATE versions SET rating = 0, rd = 0, volatility = 0, games = 0");
  auto rows = store_->recompute();
  EXPECT_EQ(rows.size(), v.size());
  for (const auto& before : live) {
    SCOPED_TRACE(before.bot);
    Version after = *store_->version(before.sha);
    EXPECT_EQ(after.rating, before.rating);
    EXPECT_EQ(after.rd, before.rd);
    EXPECT_EQ(after.volatility, before.volatility);
    EXPECT_EQ(after.rated_at, before.rated_at);
    EXPECT_EQ(after.games, before.games);
    EXPECT_EQ(after.last_game, before.last_game);
  }
}

// A bot's page charts each version's history, as the match log keeps it:
// it must end where the live numbers are, with a point after every match of
// the version.
TEST_P(Ratings, HistoryEndsAtTheLiveNumbers) {
  std::vector<std::string> v;
  for (const char* bot : {"a", "b", "c"}) v.push_back(active(bot, std::string("author-") + bot));
  const int statuses[] = {kSeat0Wins, kSeat1Wins, kDraw, kSeat0Invalid};
  const int pairs[][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 2}, {1, 0}, {2, 1}};
  for (int k = 0; k < 24; ++k) {
    now_ += 600.0 * (k % 5) + 86400 * (k % 7 == 0);
    const auto& p = pairs[k % 6];
    play_rated(v[p[0]], v[p[1]], statuses[k % 4], statuses[(k / 4) % 4]);
  }
  std::string late = active("d", "author-d");  // activated, never played
  auto history = store_->rating_history({v[0], v[1], v[2], late});
  for (const auto& sha : v) {
    SCOPED_TRACE(sha);
    Version live = *store_->version(sha);
    const auto& points = history[sha];
    ASSERT_EQ(static_cast<std::int64_t>(points.size()), live.games / 2 + 1);
    EXPECT_EQ(points.front().games, 0);
    EXPECT_EQ(points.front().rating, 1500);
    EXPECT_EQ(points.front().rd, 350);
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_EQ(points[i].games, points[i - 1].games + 2);
    EXPECT_EQ(points.back().rating, live.rating);
    EXPECT_EQ(points.back().rd, live.rd);
    EXPECT_EQ(points.back().at, *live.rated_at);
  }
  ASSERT_EQ(history[late].size(), 1u);
  EXPECT_EQ(history[late][0].games, 0);
}

// A recompute under another rating setting rewrites the histories with the
// numbers: each ends at its version's recomputed rating again, and one
// that finds the live numbers rewrites none.
TEST_P(Ratings, RecomputeRewritesTheHistoriesWithTheNumbers) {
  std::vector<std::string> v;
  for (const char* bot : {"a", "b", "c"}) v.push_back(active(bot, std::string("author-") + bot));
  const int pairs[][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (int k = 0; k < 15; ++k) {
    now_ += 900 + 3600 * (k % 4);
    play_rated(v[pairs[k % 3][0]], v[pairs[k % 3][1]], k % 2 ? kSeat0Wins : kDraw, k % 5 ? kSeat1Wins : kSeat0Wins);
  }
  auto before = store_->rating_history(v);
  EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL AND rating_a IS NOT NULL"), 15);
  StoreConfig other = config();
  other.rating.tau = 1.2;
  other.rating.period_seconds /= 4;
  LadderStore changed(*db_, other);
  changed.recompute();
  auto after = changed.rating_history(v);
  for (const auto& sha : v) {
    SCOPED_TRACE(sha);
    Version now = *changed.version(sha);
    ASSERT_EQ(after[sha].size(), before[sha].size());
    EXPECT_EQ(after[sha].back().rating, now.rating);
    EXPECT_EQ(after[sha].back().rd, now.rd);
    EXPECT_NE(after[sha].back().rating, before[sha].back().rating) << "the histories kept the old numbers";
  }
  // Back to the first setting: the live numbers, and histories, again.
  store_->recompute();
  auto again = store_->rating_history(v);
  for (const auto& sha : v)
    for (std::size_t i = 0; i < before[sha].size(); ++i) {
      EXPECT_EQ(again[sha][i].rating, before[sha][i].rating) << sha << " " << i;
      EXPECT_EQ(again[sha][i].rd, before[sha][i].rd) << sha << " " << i;
      EXPECT_EQ(again[sha][i].at, before[sha][i].at) << sha << " " << i;
    }
}

// The log read a slice at a time is the log read whole, from the start or
// from midway, whatever the slices' length: each slice's own version
// indices are mapped back to the versions they name.
TEST_P(Ratings, TheLogReadInSlicesIsTheLogReadWhole) {
  std::vector<std::string> v;
  for (const char* bot : {"a", "b", "c", "d"}) v.push_back(active(bot, std::string("author-") + bot));
  for (int k = 0; k < 9; ++k) {
    now_ += 60;
    play_rated(v[(k * 3) % 4], v[(k * 3 + 1 + k % 3) % 4], k % 2 ? kSeat0Wins : kDraw, k % 3 ? kSeat1Wins : kDraw);
  }
  for (std::int64_t after : {0, 4}) {
    auto whole = store_rows::read_log(*db_, after);
    ASSERT_EQ(whole.log.size(), static_cast<std::size_t>(9 - after));
    for (std::int64_t slice : {1, 2, 4}) {
      SCOPED_TRACE("after " + std::to_string(after) + ", slices of " + std::to_string(slice));
      auto sliced = store_rows::read_log(*db_, after, slice);
      ASSERT_EQ(sliced.log.size(), whole.log.size());
      EXPECT_EQ(sliced.last_seq, whole.last_seq);
      EXPECT_EQ(sliced.seqs, whole.seqs);
      EXPECT_EQ(sliced.kinds, whole.kinds);
      for (std::size_t i = 0; i < whole.log.size(); ++i) {
        EXPECT_EQ(sliced.versions[sliced.log[i].a], whole.versions[whole.log[i].a]) << i;
        EXPECT_EQ(sliced.versions[sliced.log[i].b], whole.versions[whole.log[i].b]) << i;
        EXPECT_EQ(sliced.log[i].match.scores_a, whole.log[i].match.scores_a) << i;
        EXPECT_EQ(sliced.log[i].match.finished, whole.log[i].match.finished) << i;
      }
    }
  }
}

// Head-to-head counts are from the version's side, whatever seat it had.
TEST_P(Ratings, HeadToHeadCountsFromTheVersionsSide) {
  std::string a = active("a", "ann"), b = active("b", "bob"), c = active("c", "cid");
  play_rated(a, b, kSeat0Wins, kDraw);      // a: win, draw
  play_rated(b, a, kSeat0Wins, kSeat1Wins); // a: loss (seat 1), loss (seat 0)
  play_rated(c, a, kSeat1Wins, kSeat0Wins); // a: win (seat 1), win (seat 0)
  auto rows = store_->head_to_head({a});
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, HeadToHead> by;
  for (const auto& r : rows) by[r.opponent] = r;
  EXPECT_EQ(by[b].wins, 1);
  EXPECT_EQ(by[b].draws, 1);
  EXPECT_EQ(by[b].losses, 2);
  EXPECT_EQ(by[c].wins, 2);
  EXPECT_EQ(by[c].draws + by[c].losses, 0);
}

TEST_P(Ratings, ExportIsOneArenaRunOfTheMatchLog) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  play_rated(a, b, kSeat0Wins, kDraw);
  play_rated(b, a, kSeat1Wins, kSeat0Wins);
  std::ostringstream out;
  store_->export_results(out);
  std::istringstream lines(out.str());
  std::string line;
  std::vector<slotarena::GameRecord> records;
  while (std::getline(lines, line)) records.push_back(slotarena::record_from_json(slotarena::parse_json_or_throw(line)));
  ASSERT_EQ(records.size(), 4u);  // the validation games are not part of it
  const std::string na = "a@" + a.substr(0, 12), nb = "b@" + b.substr(0, 12);
  struct Expected {
    std::int64_t pair;
    std::string seat0, seat1;
    int status;
  } expected[] = {{0, na, nb, kSeat0Wins}, {0, nb, na, kDraw}, {1, nb, na, kSeat1Wins}, {1, na, nb, kSeat0Wins}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].game, static_cast<std::int64_t>(i));
    EXPECT_EQ(records[i].pair, expected[i].pair);
    EXPECT_EQ(records[i].seats[0].name, expected[i].seat0);
    EXPECT_EQ(records[i].seats[1].name, expected[i].seat1);
    EXPECT_EQ(records[i].status, expected[i].status);
  }
}

TEST_P(Ratings, GamesAreListedNewestFirstAndFilteredFromTheVersionsSide) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  play_rated(a, b, kSeat0Wins, kDraw);  // a wins game 0, game 1 drawn
  play_rated(b, a, kSeat0Wins, kSeat1Wins);  // b wins game 0 (b in seat 0), game 1 b wins from seat 1
  struct Case {
    const char* outcome;
    std::size_t for_a;
  } cases[] = {{"win", 1}, {"loss", 2}, {"draw", 2 /* with its validation game */}, {"failure", 0}};
  for (const auto& c : cases) EXPECT_EQ(store_->games(a, 50, std::string(c.outcome)).size(), c.for_a) << c.outcome;
  auto all = store_->games(a, 50);
  ASSERT_EQ(all.size(), 5u);  // with its validation game
  EXPECT_GT(all[0].id, all[1].id);
  EXPECT_EQ(store_->games(a, 2).size(), 2u);
  EXPECT_THROW(store_->games(a, 50, std::string("sometimes")), StoreFailure);
}

INSTANTIATE_TEST_SUITE_P(Databases, Ratings, ::testing::ValuesIn(database_kinds()), DatabaseKindName());

}  // namespace
}  // namespace slotladder::testing
