#include "ladder/rating/rating_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

namespace slotladder {
namespace {

constexpr double kDay = 86400;
const RatingConfig kConfig;

TEST(RatingPolicy, AMatchIsOnePeriodForBothVersions) {
  struct Case {
    std::vector<double> scores_a;
    double a_rating;  // b's is 3000 − a's: a period between equals is symmetric
  };
  auto a = initial_rating(kConfig, 0), b = initial_rating(kConfig, 0);
  for (const auto& c : {Case{{1}, 1662.31}, Case{{0.5}, 1500}, Case{{1, 0}, 1500}, Case{{0.5, 0.5}, 1500}}) {
    auto r = rate_match(a, b, {c.scores_a, 0}, kConfig);
    EXPECT_NEAR(r.a.rating, c.a_rating, 0.005);
    EXPECT_NEAR(r.a.rating + r.b.rating, 3000, 1e-9);
    EXPECT_EQ(r.a.rd, r.b.rd);
    EXPECT_EQ(r.a.games, static_cast<long long>(c.scores_a.size()));
    EXPECT_EQ(r.a.rated_at, 0.0);
  }
  // Two games in one period tell more than one: the deviation shrinks further.
  EXPECT_LT(rate_match(a, b, {{1, 0}, 0}, kConfig).a.rd, rate_match(a, b, {{0.5}, 0}, kConfig).a.rd);
  // A match without a counted game changes nothing.
  auto none = rate_match(a, b, {{}, 5 * kDay}, kConfig);
  EXPECT_EQ(none.a.rated_at, 0.0);
  EXPECT_EQ(none.a.games, 0);
}

TEST(RatingPolicy, IdleTimeGrowsTheDeviationUpToTheCap) {
  VersionRating v{1600, 60, 0.06, 1000 * kDay, 40};
  struct Case {
    double days_idle;
    double rd;
    bool provisional;
  };
  const double one_period = 173.7178 * std::sqrt(std::pow(60 / 173.7178, 2) + 0.06 * 0.06);
  for (auto c : {Case{0, 60, false}, Case{-3, 60, false}, Case{1, one_period, false}, Case{100000, 350, true}}) {
    auto shown = displayed_rating(v, (1000 + c.days_idle) * kDay, kConfig);
    EXPECT_NEAR(shown.rd, c.rd, 1e-9) << c.days_idle;
    EXPECT_EQ(shown.rating, 1600);
    EXPECT_NEAR(shown.low, 1600 - 2 * c.rd, 1e-9);
    EXPECT_NEAR(shown.high, 1600 + 2 * c.rd, 1e-9);
    EXPECT_EQ(shown.provisional, c.provisional) << c.days_idle;
    EXPECT_EQ(is_provisional(v, (1000 + c.days_idle) * kDay, kConfig), c.provisional);
  }
  // Provisional while RD ≥ 110: the boundary itself is still provisional.
  EXPECT_TRUE(is_provisional({1500, 110, 0.06, 0, 100}, 0, kConfig));
  EXPECT_FALSE(is_provisional({1500, 109.99, 0.06, 0, 100}, 0, kConfig));
  // A version never rated has no idle clock.
  EXPECT_EQ(rating_at({1500, 80, 0.06, std::nullopt, 0}, 1e9, kConfig).rd, 80);
}

TEST(RatingPolicy, AnIdleVersionIsRatedWithItsGrownDeviation) {
  // A version back after a long pause counts as uncertain as a new one: its
  // own result moves it more, and its opponent's result counts its grown RD.
  VersionRating idle{1700, 50, 0.06, 0, 300};
  VersionRating active{1500, 50, 0.06, 2000 * kDay, 300};
  VersionRating fresh_idle{1700, 350, 0.06, 2000 * kDay, 300};
  auto after_pause = rate_match(idle, active, {{0, 0}, 2000 * kDay}, kConfig);
  auto as_if_new = rate_match(fresh_idle, active, {{0, 0}, 2000 * kDay}, kConfig);
  EXPECT_EQ(after_pause.a.rating, as_if_new.a.rating);
  EXPECT_EQ(after_pause.b.rating, as_if_new.b.rating);
  EXPECT_EQ(after_pause.b.rd, as_if_new.b.rd);
  EXPECT_LT(after_pause.a.rating, 1500);
  EXPECT_EQ(after_pause.a.rated_at, 2000 * kDay);
}

TEST(RatingPolicy, RecomputeGivesTheLiveNumbersExactly) {
  // Live: each result applied as it comes, to versions kept by name as a
  // store keeps them. Recompute: the log replayed over fresh ratings.
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
  std::map<std::string, VersionRating> live;
  std::vector<VersionRating> start;
  for (std::size_t k = 0; k < names.size(); ++k) {
    live[names[k]] = initial_rating(kConfig, static_cast<double>(k) * 3600);
    start.push_back(live[names[k]]);
  }
  std::mt19937_64 random(7);
  std::vector<LoggedMatch> log;
  double t = kDay;
  for (int m = 0; m < 500; ++m) {
    std::size_t a = random() % names.size(), b = (a + 1 + random() % (names.size() - 1)) % names.size();
    double s0 = static_cast<double>(random() % 3) / 2, s1 = static_cast<double>(random() % 3) / 2;
    t += static_cast<double>(random() % 100000) / 7;
    log.push_back({a, b, {{s0, s1}, t}});
    auto r = rate_match(live[names[a]], live[names[b]], log.back().match, kConfig);
    live[names[a]] = r.a;
    live[names[b]] = r.b;
  }
  replay_match_log(start, log, kConfig);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const auto& x = live[names[k]];
    EXPECT_EQ(start[k].rating, x.rating);
    EXPECT_EQ(start[k].rd, x.rd);
    EXPECT_EQ(start[k].volatility, x.volatility);
    EXPECT_EQ(start[k].rated_at, x.rated_at);
    EXPECT_EQ(start[k].games, x.games);
  }
}

}  // namespace
}  // namespace slotladder
