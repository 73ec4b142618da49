/*
 * Feeds fixed game counts to trinomial, pentanomial and sprt and compares the results with
 * reference figures, then tries the counts that have no spread, a perfect score or no games. The
 * two summaries return optional figures, so a test must tell an absent figure from a wrong one.
 * The tests share only the 1% comparison helper and no state, so they can run in any order.
 */
#include "arena/stats/two_player_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "arena/stats/sprt.h"

namespace slotarena {
namespace {

// Within 1% of the reference figure (they come from peer tools' tests).
void expect_near_ref(std::optional<double> actual, double expected, const char* what) {
  // A fatal assertion returns from this helper alone: an absent figure is reported and not
  // dereferenced, and the caller goes on to its next figure.
  ASSERT_TRUE(actual.has_value()) << what;
  EXPECT_NEAR(*actual, expected, std::abs(expected) * 0.01) << what;
}

// An empty optional here means the table has no reference for that figure and it goes unchecked;
// it does not demand that the figure be absent.
struct TrinomialCase {
  Wdl wdl;
  std::optional<double> score, elo, elo_pm, nelo, nelo_pm, los;
};

TEST(TwoPlayerStats, TrinomialReferenceVectors) {
  // Counts run wins, draws, losses: the first row scores (136 + 111/2)/343 = 0.558309, and
  // 400·log10(0.558309/0.441691) gives its 40.70 Elo.
  const TrinomialCase cases[] = {
      {{136, 111, 96}, 0.558309, 40.70, 30.43, 49.77, 36.77, 0.9960},
      {{34, 0, 356}, std::nullopt, -407.99, 63.16, std::nullopt, std::nullopt, std::nullopt},
      {{130, 20, 90}, std::nullopt, 58.45, 42.86, 61.42, 43.96, 0.9969},
  };
  for (const auto& c : cases) {
    auto s = trinomial(c.wdl);
    if (c.score) expect_near_ref(s.score, *c.score, "score");
    if (c.elo) expect_near_ref(s.elo, *c.elo, "elo");
    if (c.elo_pm) expect_near_ref(s.elo_pm, *c.elo_pm, "elo_pm");
    if (c.nelo) expect_near_ref(s.nelo, *c.nelo, "nelo");
    if (c.nelo_pm) expect_near_ref(s.nelo_pm, *c.nelo_pm, "nelo_pm");
    if (c.los) expect_near_ref(s.los, *c.los, "los");
  }
}

TEST(TwoPlayerStats, PentanomialReferenceVectors) {
  // Counts run from no points in a pair to both, worth 0, 1/4, 1/2, 3/4 and 1: (13.5 + 31.5 + 48 +
  // 75)/290 = 0.5793, which is 55.58 Elo.
  auto a = pentanomial({{34, 54, 63, 64, 75}});
  expect_near_ref(a.elo, 55.58, "elo");
  expect_near_ref(a.elo_pm, 27.65, "elo_pm");
  expect_near_ref(a.nelo, 57.94, "nelo");
  expect_near_ref(a.nelo_pm, 28.28, "nelo_pm");
  auto b = pentanomial({{10, 8, 52, 10, 40}});
  expect_near_ref(b.elo, 91.83, "elo");
  expect_near_ref(b.elo_pm, 41.70, "elo_pm");
}

struct SprtCase {
  Wdl wdl;
  SprtParams params;
  double llr;
};

TEST(Sprt, ReferenceVectors) {
  const SprtCase cases[] = {
      {{130, 20, 90}, {0, 10, 0.05, 0.05, SprtModel::logistic}, 1.1478},
      {{130, 20, 90}, {0, 10, 0.05, 0.05, SprtModel::normalized}, 1.1030},
      {{36433, 68692, 36027}, {0, 2, 0.05, 0.05, SprtModel::normalized}, 0.92},
      {{4250, 0, 0}, {0, 10, 0.05, 0.05, SprtModel::normalized}, 120.56},
      {{21404, 40708, 21184}, {0.5, 2.5, 0.05, 0.05, SprtModel::logistic}, -1.57},
  };
  for (const auto& c : cases) {
    auto r = sprt(c.wdl, c.params);
    EXPECT_NEAR(r.llr, c.llr, std::abs(c.llr) * 0.01) << c.wdl.wins << " " << c.wdl.losses;
    // Every row has alpha = beta = 0.05, so the bounds are ±ln(0.95/0.05) = ±ln 19 = ±2.9444. A
    // row with other error rates would need its own bounds.
    EXPECT_NEAR(r.upper, 2.9444, 1e-4);
    EXPECT_NEAR(r.lower, -2.9444, 1e-4);
  }
}

// Whatever the counts, every figure is a finite number or absent, and the
// test's decision follows the bounds.
TEST(TwoPlayerStats, DegenerateInputsGiveNumbersOrNothing) {
  // The last row puts the score within about 1e-9 of 1 without reaching it, where the Elo formula
  // is still defined but steep.
  const Wdl wdls[] = {{0, 0, 0}, {0, 7, 0}, {9, 0, 0}, {0, 0, 9}, {1, 0, 1}, {1000000000, 0, 1}};
  const Penta pentas[] = {{{0, 0, 0, 0, 0}}, {{0, 0, 1, 0, 0}}, {{0, 0, 0, 0, 5}}, {{5, 0, 0, 0, 0}},
                          {{1, 0, 0, 0, 1000000}}};
  auto finite_or_empty = [](const EloSummary& s) {
    for (auto v : {s.score, s.elo, s.elo_pm, s.nelo, s.nelo_pm, s.los, s.draw_ratio})
      if (v) {
        EXPECT_TRUE(std::isfinite(*v));
      }
  };
  for (auto model : {SprtModel::normalized, SprtModel::logistic}) {
    SprtParams p{0, 5, 0.05, 0.05, model};
    for (const auto& w : wdls) {
      finite_or_empty(trinomial(w));
      EXPECT_TRUE(std::isfinite(sprt(w, p).llr));
    }
    for (const auto& q : pentas) {
      finite_or_empty(pentanomial(q));
      EXPECT_TRUE(std::isfinite(sprt(q, p).llr));
    }
  }
  EXPECT_FALSE(trinomial({}).score);
  EXPECT_FALSE(trinomial({0, 7, 0}).elo_pm);  // no spread, no interval
  EXPECT_FALSE(trinomial({9, 0, 0}).elo);     // a perfect score has no Elo
  EXPECT_EQ(sprt(Wdl{}, {}).decision, SprtDecision::none);
}

TEST(Sprt, DecidesAtWaldsBounds) {
  SprtParams p{0, 10, 0.05, 0.05, SprtModel::normalized};
  // This sample's ratio is 120.56, far above 2.9444; the last one's is 1.1030, between the bounds,
  // so the test goes on.
  EXPECT_EQ(sprt(Wdl{4250, 0, 0}, p).decision, SprtDecision::accept_h1);
  EXPECT_EQ(sprt(Wdl{0, 0, 4250}, p).decision, SprtDecision::accept_h0);
  EXPECT_EQ(sprt(Wdl{130, 20, 90}, p).decision, SprtDecision::none);
}

TEST(Sprt, ParsesItsCommandLineText) {
  auto p = parse_sprt("elo0=0.5,elo1=2.5,alpha=0.1,beta=0.2,model=logistic");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->elo0, 0.5);
  EXPECT_EQ(p->elo1, 2.5);
  EXPECT_EQ(p->alpha, 0.1);
  EXPECT_EQ(p->beta, 0.2);
  EXPECT_EQ(p->model, SprtModel::logistic);
  EXPECT_EQ(parse_sprt(sprt_text(*p))->elo1, 2.5);
  // In order: no value, not a number, equal hypotheses, an error rate of 1, an unknown model, an
  // unknown key, and a number with text left over.
  for (const char* bad : {"elo0", "elo0=x", "elo0=1,elo1=1", "alpha=1", "model=other", "gamma=2", "elo1=5e"})
    EXPECT_FALSE(parse_sprt(bad)) << bad;
}

}  // namespace
}  // namespace slotarena
