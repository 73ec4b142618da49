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

TEST(BradleyTerry, NoGamesGiveZeroRatings) {
  auto r = fit_bradley_terry(2, {}, {});
  EXPECT_EQ(*r[0], 0);
  EXPECT_EQ(*r[1], 0);
}

}  // namespace
}  // namespace slotarena
