#include "arena/stats/glicko2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace slotarena {
namespace {

TEST(Glicko2, GlickmansExample) {
  auto r = glicko2_update({1500, 200, 0.06}, {{1400, 30, 1}, {1550, 100, 0}, {1700, 300, 0}}, {});
  EXPECT_NEAR(r.rating, 1464.05, 0.1);
  EXPECT_NEAR(r.rd, 151.52, 0.005);
  EXPECT_NEAR(r.volatility, 0.059996, 1e-6);  // his 0.05999, truncated
}

TEST(Glicko2, TwoNewPlayers) {
  struct Case {
    double score;
    double rating;
  };
  for (auto c : {Case{0.5, 1500.00}, Case{1, 1662.31}, Case{0, 1337.69}}) {
    auto r = glicko2_update({1500, 350, 0.06}, {{1500, 350, c.score}}, {});
    EXPECT_NEAR(r.rating, c.rating, 0.005) << c.score;
    EXPECT_NEAR(r.rd, 290.32, 0.005) << c.score;
  }
}

TEST(Glicko2, AVolatilityFarOffTheResultsStillConverges) {
  // A big surprise takes the bracket's first branch (Δ² > φ² + v), a tiny τ
  // and an expected result the stepping branch: both end in finite numbers.
  for (auto [tau, score] : {std::pair{0.5, 1.0}, std::pair{0.2, 0.0}, std::pair{1.2, 1.0}}) {
    auto r = glicko2_update({1500, 50, 0.06}, {{2500, 30, score}, {2500, 30, score}}, {tau, 1e-6, 100});
    EXPECT_TRUE(std::isfinite(r.rating) && std::isfinite(r.rd) && r.volatility > 0) << tau;
  }
}

TEST(Glicko2, NoGamesOnlyGrowsTheDeviation) {
  auto r = glicko2_update({1600, 100, 0.06}, {}, {});
  EXPECT_EQ(r.rating, 1600);
  EXPECT_NEAR(r.rd, 173.7178 * std::sqrt(std::pow(100 / 173.7178, 2) + 0.06 * 0.06), 1e-9);
  // Idle growth for a number of periods, capped, and never shrinking.
  EXPECT_NEAR(glicko2_idle_rd({1600, 100, 0.06}, 1, 350), r.rd, 1e-9);
  EXPECT_EQ(glicko2_idle_rd({1600, 100, 0.06}, 0, 350), 100);
  EXPECT_EQ(glicko2_idle_rd({1600, 100, 0.06}, 1e6, 350), 350);
  EXPECT_EQ(glicko2_idle_rd({1600, 400, 0.06}, 10, 350), 400);
}

}  // namespace
}  // namespace slotarena
