#include "ladder/rating/bt_refit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace slotladder {
namespace {

// W wins, D draws, L losses of version a against b, as matches of two games.
void add(std::vector<BtMatch>& matches, std::size_t a, std::size_t b, int wins, int draws, int losses) {
  std::vector<double> games;
  for (int k = 0; k < wins; ++k) games.push_back(1);
  for (int k = 0; k < draws; ++k) games.push_back(0.5);
  for (int k = 0; k < losses; ++k) games.push_back(0);
  for (std::size_t k = 0; k + 1 < games.size(); k += 2) matches.push_back({a, b, games[k] + games[k + 1], 2});
}

TEST(BtRefit, TheExactFixtureWithVersionsOnEitherSide) {
  // Versions 1, 3, 4 play the three-player fixture; 0 and 2 never played.
  // About half of the B–C matches are stored from C's side.
  std::vector<BtMatch> matches;
  add(matches, 1, 3, 18, 9, 3);
  add(matches, 3, 4, 10, 4, 2);
  add(matches, 4, 3, 1, 5, 8);
  add(matches, 1, 4, 24, 6, 0);
  auto r = refit_bradley_terry(5, matches, {0, 50, 3});
  double expected = 400 * std::log10(3.0);
  EXPECT_NEAR(*r[1].bt, expected, 1e-6);
  EXPECT_NEAR(*r[3].bt, 0, 1e-6);
  EXPECT_NEAR(*r[4].bt, -expected, 1e-6);
  for (std::size_t v : {1u, 3u, 4u}) {
    ASSERT_TRUE(r[v].bt_low && r[v].bt_high) << v;
    EXPECT_LT(*r[v].bt_low, *r[v].bt) << v;
    EXPECT_GT(*r[v].bt_high, *r[v].bt) << v;
  }
  for (std::size_t v : {0u, 2u}) EXPECT_FALSE(r[v].bt || r[v].bt_low || r[v].bt_high) << v;
}

TEST(BtRefit, ThePriorKeepsAnUnbeatenVersionFiniteAndTheSeedReproduces) {
  std::vector<BtMatch> matches;
  add(matches, 0, 1, 20, 0, 0);
  add(matches, 1, 2, 12, 4, 4);
  matches.push_back({2, 2, 1, 2});  // a version against itself says nothing
  auto r = refit_bradley_terry(3, matches, {});
  for (const auto& v : r) ASSERT_TRUE(v.bt && std::isfinite(*v.bt) && v.bt_low && v.bt_high);
  EXPECT_GT(*r[0].bt, *r[1].bt);
  EXPECT_GT(*r[1].bt, *r[2].bt);
  auto again = refit_bradley_terry(3, matches, {});
  for (std::size_t v = 0; v < 3; ++v) {
    EXPECT_EQ(r[v].bt_low, again[v].bt_low);
    EXPECT_EQ(r[v].bt_high, again[v].bt_high);
  }
  EXPECT_TRUE(refit_bradley_terry(0, {}, {}).empty());
}

}  // namespace
}  // namespace slotladder
