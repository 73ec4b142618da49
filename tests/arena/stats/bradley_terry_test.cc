#include "arena/stats/bradley_terry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace slotarena {
namespace {

// `wins` W, `draws` D, `losses` L between i and j, as 15 pairs of two games.
Pairing pairing(int i, int j, int wins, int draws, int losses) {
  Pairing p{i, j, {}};
  std::vector<double> games;
  for (int k = 0; k < wins; ++k) games.push_back(1);
  for (int k = 0; k < draws; ++k) games.push_back(0.5);
  for (int k = 0; k < losses; ++k) games.push_back(0);
  for (std::size_t k = 0; k + 1 < games.size(); k += 2) p.pairs.push_back({games[k] + games[k + 1], 2});
  return p;
}

const std::vector<Pairing> kFixture = {pairing(0, 1, 18, 9, 3), pairing(1, 2, 18, 9, 3), pairing(0, 2, 24, 6, 0)};

TEST(BradleyTerry, ExactFixtureWithoutPrior) {
  auto r = fit_bradley_terry(3, kFixture, {0, 10000, 1e-9});
  double expected = 400 * std::log10(3.0);
  EXPECT_NEAR(*r[0], expected, 1e-6);
  EXPECT_NEAR(*r[1], 0, 1e-6);
  EXPECT_NEAR(*r[2], -expected, 1e-6);
}

TEST(BradleyTerry, PriorKeepsPerfectScoresFinite) {
  std::vector<Pairing> one_sided = {pairing(0, 1, 30, 0, 0), pairing(1, 2, 30, 0, 0)};
  auto r = fit_bradley_terry(3, one_sided, {});
  for (auto& x : r) ASSERT_TRUE(x && std::isfinite(*x));
  EXPECT_GT(*r[0], *r[1]);
  EXPECT_GT(*r[1], *r[2]);
  EXPECT_NEAR(*r[0] + *r[1] + *r[2], 0, 1e-9);
  // Without a prior the loser of everything has no finite rating.
  EXPECT_FALSE(fit_bradley_terry(3, one_sided, {0, 10000, 1e-9})[2]);
}

TEST(BradleyTerry, BootstrapIsSeededAndBracketsTheFit) {
  auto a = bootstrap_intervals(3, kFixture, {}, 200, 7);
  auto b = bootstrap_intervals(3, kFixture, {}, 200, 7);
  auto fit = fit_bradley_terry(3, kFixture, {});
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(a[k].low && a[k].high);
    EXPECT_EQ(*a[k].low, *b[k].low);
    EXPECT_EQ(*a[k].high, *b[k].high);
    EXPECT_LT(*a[k].low, *fit[k]);
    EXPECT_GT(*a[k].high, *fit[k]);
  }
}

// `games` games between i and j, in pairs of two, each scoring `pair_points`
// for i.
Pairing alike(int i, int j, int pairs, double pair_points) {
  return {i, j, std::vector<PairResult>(static_cast<std::size_t>(pairs), {pair_points, 2})};
}

// One player won all 12 of its games, the other three drew every game among
// themselves: every pair of a pairing ended alike, so resampling pairs
// cannot vary, yet 4 games a pairing say little.
const std::vector<Pairing> kOneSided = {alike(0, 1, 2, 2), alike(0, 2, 2, 2), alike(0, 3, 2, 2),
                                        alike(1, 2, 2, 1), alike(1, 3, 2, 1), alike(2, 3, 2, 1)};

struct IntervalCase {
  const char* what;
  int players;
  std::vector<Pairing> pairings;
  double min_width;  // in Elo, of every player's interval
};

TEST(BradleyTerry, IntervalsStayWideOnSmallAndOneSidedSamples) {
  const IntervalCase cases[] = {
      {"one won everything, the others drew", 4, kOneSided, 300},
      {"one lost everything", 3, {alike(0, 1, 3, 0), alike(0, 2, 3, 0), alike(1, 2, 3, 1)}, 300},
      {"a single pair, both games won", 2, {alike(0, 1, 1, 2)}, 400},
      {"the reference fixture", 3, kFixture, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fit = fit_bradley_terry(c.players, c.pairings, {});
    auto intervals = rating_intervals(c.players, c.pairings, {}, 200, 7);
    for (int k = 0; k < c.players; ++k) {
      ASSERT_TRUE(fit[k] && intervals[k].low && intervals[k].high) << k;
      EXPECT_TRUE(std::isfinite(*intervals[k].low) && std::isfinite(*intervals[k].high)) << k;
      EXPECT_LT(*intervals[k].low, *fit[k]) << k;
      EXPECT_GT(*intervals[k].high, *fit[k]) << k;
      EXPECT_GT(*intervals[k].high - *intervals[k].low, c.min_width) << k;
    }
  }
}

// Two players without a prior: a rating is half the difference, whose
// standard error is the two-player score's, sqrt(s(1 - s)/n) without draws,
// carried to the Elo scale by the slope of elo(s), 400/ln 10/(s(1 - s)).
TEST(BradleyTerry, CurvatureMatchesTheTwoPlayerStandardError) {
  const int results[][2] = {{50, 50}, {70, 30}, {9, 1}};
  for (const auto& [wins, losses] : results) {
    Pairing p{0, 1, {}};
    for (int k = 0; k < wins; ++k) p.pairs.push_back({1, 1});
    for (int k = 0; k < losses; ++k) p.pairs.push_back({0, 1});
    double n = wins + losses, s = wins / n;
    double slope = 400 / std::log(10.0) / (s * (1 - s));
    double expected = 1.959963984540054 * std::sqrt(s * (1 - s) / n) * slope / 2;
    auto fit = fit_bradley_terry(2, {p}, {0, 10000, 1e-12});
    auto interval = curvature_intervals(2, {p}, {0, 10000, 1e-12})[0];
    ASSERT_TRUE(interval.low && interval.high);
    EXPECT_NEAR(*interval.high - *fit[0], expected, 1e-6) << wins;
    EXPECT_NEAR(*fit[0] - *interval.low, expected, 1e-6) << wins;
  }
  // A player that lost everything has no fit without a prior, so no interval.
  EXPECT_FALSE(curvature_intervals(2, {alike(0, 1, 3, 0)}, {0, 10000, 1e-9})[0].low);
}

TEST(BradleyTerry, NoGamesGiveZeroRatings) {
  auto r = fit_bradley_terry(2, {}, {});
  EXPECT_EQ(*r[0], 0);
  EXPECT_EQ(*r[1], 0);
}

// A pool of 40 (fitted by MM with the dense inverse) and the same pool twice
// over, 80 players in two parts that never met (fitted as a ladder's large
// pool is: Newton, and the covariance on the factor's envelope). The prior
// ties each part to the same 0, so each copy rates as the lone pool does.
TEST(BradleyTerry, ALargePoolRatesAsItsSmallParts) {
  std::vector<Pairing> small, large;
  for (int i = 0; i + 1 < 40; ++i) {
    small.push_back(pairing(i, i + 1, 6 + i % 7, 4, 5 - i % 4));
    if (i + 3 < 40) small.push_back(pairing(i, i + 3, 2 + i % 3, 2, 4));
  }
  for (int copy : {0, 40})
    for (auto p : small) {
      p.i += copy;
      p.j += copy;
      large.push_back(p);
    }
  auto lone = fit_bradley_terry(40, small, {});
  auto both = fit_bradley_terry(80, large, {});
  auto intervals = rating_intervals(80, large, {}, 20, 9);
  auto curvature = curvature_intervals(80, large, {});
  for (int k = 0; k < 40; ++k) {
    // MM stops once a sweep moves less than its tolerance, which on a chain
    // is still a few millionths of a point from the maximum Newton reaches.
    EXPECT_NEAR(*both[k], *lone[k], 1e-4) << k;
    EXPECT_NEAR(*both[k + 40], *both[k], 1e-9) << k;
    EXPECT_NEAR(*curvature[k].low, *curvature[k + 40].low, 1e-6) << k;
    EXPECT_NEAR(*curvature[k].high, *curvature[k + 40].high, 1e-6) << k;
    EXPECT_LT(*intervals[k].low, *both[k]);
    EXPECT_GT(*intervals[k].high, *both[k]);
  }
}

// 100 players in 50 pairs, each pair drawing all 10 of its games, with a
// prior of 2: every strength is 0, each pair's information block is
// [[a, -w], [-w, a]] with w = 10/4 and a = w + 2/4, so a rating's variance
// against the pool mean is a/(a² − w²) − (2/n)·(1/(a − w)) + (1/n)·(1/(a − w)).
TEST(BradleyTerry, CurvatureOfALargePoolInClosedForm) {
  std::vector<Pairing> pairings;
  for (int i = 0; i < 100; i += 2) pairings.push_back(alike(i, i + 1, 5, 1));  // 10 games, half the points
  const double w = 2.5, a = 3, n = 100;
  const double variance = a / (a * a - w * w) - 2 / n / (a - w) + 1 / n / (a - w);
  const double half = 1.959963984540054 * std::sqrt(variance) * 400 / std::log(10.0);
  auto intervals = curvature_intervals(100, pairings, {});
  for (int k : {0, 1, 57, 99}) {
    EXPECT_NEAR(*intervals[static_cast<std::size_t>(k)].high, half, 1e-9) << k;
    EXPECT_NEAR(*intervals[static_cast<std::size_t>(k)].low, -half, 1e-9) << k;
  }
}

// A result counted n times stands for n equal pairs in its place: the fit,
// the curvature and the bootstrap's draws are those of the pairs listed one
// by one, to the bit, whole halves or not, with the runs' lengths across
// the bootstrap's faster and slower ways of finding a run.
TEST(BradleyTerry, CountedPairsAreThePairsListedOneByOne) {
  struct Run {
    int pairing;
    double points;
    int games;
    std::int64_t count;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
  };
  std::vector<Run> many_runs;  // more runs in one pairing than a short scan looks through
  for (int k = 0; k < 60; ++k) many_runs.push_back({k % 3, static_cast<double>(k % 5) / 2, 2, 1 + k % 7});
  const std::vector<Case> cases = {
      {"runs of whole halves", {{0, 2, 2, 30}, {0, 1, 2, 12}, {1, 1.5, 2, 7}, {0, 0, 2, 5}, {2, 0.5, 1, 9}, {1, 2, 2, 1}}},
      {"a run of none", {{0, 2, 2, 3}, {0, 1, 2, 0}, {1, 0, 2, 4}, {2, 1, 2, 2}}},
      {"points not in halves", {{0, 0.3, 2, 4}, {1, 1.7, 2, 6}, {2, 1, 2, 5}, {0, 1.9, 2, 2}}},
      {"many runs", many_runs},
  };
  const int ends[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pairing> counted, listed;
    for (const auto& e : ends) {
      counted.push_back({e[0], e[1], {}});
      listed.push_back({e[0], e[1], {}});
    }
    for (const auto& r : c.runs) {
      counted[static_cast<std::size_t>(r.pairing)].pairs.push_back({r.points, r.games, r.count});
      for (std::int64_t k = 0; k < r.count; ++k)
        listed[static_cast<std::size_t>(r.pairing)].pairs.push_back({r.points, r.games});
    }
    EXPECT_EQ(fit_bradley_terry(3, counted, {}), fit_bradley_terry(3, listed, {}));
    for (auto intervals : {+[](const std::vector<Pairing>& p) { return bootstrap_intervals(3, p, {}, 60, 11); },
                           +[](const std::vector<Pairing>& p) { return curvature_intervals(3, p, {}); }}) {
      auto a = intervals(counted), b = intervals(listed);
      for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(a[k].low && a[k].high) << k;
        EXPECT_EQ(a[k].low, b[k].low) << k;
        EXPECT_EQ(a[k].high, b[k].high) << k;
      }
    }
  }
}

}  // namespace
}  // namespace slotarena
