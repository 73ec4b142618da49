// The refit of a tally is the refit of the matches it tallied: the fit and
// its curvature as of the matches in their own order, the bootstrap as of
// them grouped per pair and result; and the tally does not grow with
// matches that repeat results already met.
#include "ladder/rating/bt_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>

namespace slotladder {
namespace {

struct LogCase {
  const char* name;
  std::size_t versions;
  int matches;
  int lone_games_in_ten;  // matches of one game, of every ten
  std::uint64_t seed;
};

// Matches drawn at random, from either version's side, with some of a
// version against itself (which say nothing).
std::vector<BtMatch> random_log(const LogCase& c) {
  std::mt19937_64 random(c.seed);
  std::vector<BtMatch> log;
  for (int m = 0; m < c.matches; ++m) {
    std::size_t a = random() % c.versions, b = random() % c.versions;
    int games = static_cast<int>(random() % 10) < c.lone_games_in_ten ? 1 : 2;
    double points = 0;
    for (int g = 0; g < games; ++g) points += static_cast<double>(random() % 3) / 2;
    log.push_back({a, b, points, games});
  }
  return log;
}

// The log as the tally lists it: pair by pair in the order the pairs were
// first met, each pair's matches grouped by result in the order the results
// were first met.
std::vector<BtMatch> grouped(const std::vector<BtMatch>& log) {
  using Pair = std::pair<std::size_t, std::size_t>;
  using Result = std::pair<double, int>;  // from the lower version's side
  std::map<Pair, int> pair_rank;
  std::map<std::pair<Pair, Result>, int> result_rank;
  std::vector<std::pair<std::pair<int, int>, BtMatch>> keyed;
  for (const auto& m : log) {
    if (m.a == m.b) continue;
    Pair pair{std::min(m.a, m.b), std::max(m.a, m.b)};
    Result result{m.a < m.b ? m.points_a : m.games - m.points_a, m.games};
    auto p = pair_rank.try_emplace(pair, static_cast<int>(pair_rank.size())).first->second;
    auto r = result_rank.try_emplace({pair, result}, static_cast<int>(result_rank.size())).first->second;
    keyed.push_back({{p, r}, m});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<BtMatch> out;
  for (const auto& [key, m] : keyed) out.push_back(m);
  return out;
}

void expect_same(const std::vector<BtRating>& a, const std::vector<BtRating>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t v = 0; v < a.size(); ++v) {
    EXPECT_EQ(a[v].bt, b[v].bt) << v;
    EXPECT_EQ(a[v].bt_low, b[v].bt_low) << v;
    EXPECT_EQ(a[v].bt_high, b[v].bt_high) << v;
  }
}

TEST(BtTally, ItsRefitIsTheRefitOfTheMatchesItTallied) {
  const LogCase cases[] = {
      {"two versions", 2, 40, 0, 1},
      {"a few versions, some lone games", 5, 300, 3, 2},
      {"more versions than meet", 30, 60, 1, 3},
      {"a long log of few pairs", 4, 5000, 2, 4},
      {"a pool past the dense covariance", 120, 3000, 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = random_log(c);
    BtTally tally;
    for (const auto& m : log) tally.add(m.a, m.b, m.points_a, m.games);
    const BtConfig with_bootstrap{2, 40, c.seed}, curvature_only{2, 0, c.seed};
    expect_same(refit_bradley_terry(c.versions, tally.matches(), with_bootstrap),
                refit_bradley_terry(c.versions, grouped(log), with_bootstrap));
    expect_same(refit_bradley_terry(c.versions, tally.matches(), curvature_only),
                refit_bradley_terry(c.versions, log, curvature_only));
    auto fit = refit_bradley_terry(c.versions, tally.matches(), with_bootstrap);
    auto listed = refit_bradley_terry(c.versions, log, with_bootstrap);
    for (std::size_t v = 0; v < c.versions; ++v) EXPECT_EQ(fit[v].bt, listed[v].bt) << v;
  }
}

TEST(BtTally, MatchesRepeatingResultsMetAlreadyOnlyCount) {
  auto log = random_log({"", 6, 400, 2, 9});
  BtTally tally;
  for (const auto& m : log) tally.add(m.a, m.b, m.points_a, m.games);
  auto entries = tally.matches().size();
  // The same matches again, and from the other side.
  for (const auto& m : log) tally.add(m.b, m.a, m.games - m.points_a, m.games);
  EXPECT_EQ(tally.matches().size(), entries);
  std::int64_t counted = 0;
  for (const auto& m : tally.matches()) counted += m.count;
  auto apart = std::count_if(log.begin(), log.end(), [](const BtMatch& m) { return m.a != m.b; });
  EXPECT_EQ(counted, 2 * apart);
}

}  // namespace
}  // namespace slotladder
