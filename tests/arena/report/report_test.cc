// The report's figures at the edges of what the statistics can say: a
// tournament one player swept, and duels won or lost in every game.
#include "arena/report/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "arena/report/report_data.h"

namespace slotarena {
namespace {

PlanParams plan(RunKind kind, int players, std::int64_t pairs) {
  PlanParams p;
  p.kind = kind;
  for (int k = 0; k < players; ++k) p.players.push_back({std::string(1, static_cast<char>('a' + k)), "./p", "/"});
  p.pairs = pairs;
  p.seed = 11;
  return p;
}

// Every planned game, ended by `status_of` (from the game's seats: 2 seat 0
// wins, 5 seat 1 wins, 1 a draw).
std::vector<GameRecord> records_of(const PlanParams& p, const std::function<int(const GameSpec&)>& status_of) {
  std::vector<GameRecord> out;
  for (std::int64_t g = 0; g < game_count(p); ++g) {
    auto spec = game_at(p, g);
    GameRecord r;
    r.game = g;
    r.pair = spec.pair;
    r.seed = spec.seed;
    r.status = status_of(spec);
    out.push_back(r);
  }
  return out;
}

// Player 0 wins every game; the others draw.
int player0_sweeps(const GameSpec& s) {
  if (s.seat0 == 0) return 2;
  return s.seat1 == 0 ? 5 : 1;
}

TEST(Report, SweptTournamentHasWideFiniteIntervals) {
  auto p = plan(RunKind::tournament, 4, 2);
  auto records = records_of(p, player0_sweeps);
  ASSERT_EQ(records.size(), 24u);
  auto report = tally_report(p, records);
  for (const auto& pl : report.players) {
    ASSERT_TRUE(pl.rating && pl.rating_low && pl.rating_high) << pl.name;
    EXPECT_TRUE(std::isfinite(*pl.rating_low) && std::isfinite(*pl.rating_high)) << pl.name;
    EXPECT_LT(*pl.rating_low, *pl.rating - 100) << pl.name;
    EXPECT_GT(*pl.rating_high, *pl.rating + 100) << pl.name;
  }
  auto text = report_text(report);
  EXPECT_NE(text.find("+346.3"), std::string::npos) << text;
  EXPECT_EQ(text.find("[+346, +346]"), std::string::npos) << text;
}

struct PerfectDuel {
  int winner;  // the player who won every game
  const char* per_game;  // the text's bound per game (20 games) and per pair (10)
  const char* per_pair;
  const char* bound_key;  // the JSON's end that is a number; the other is null
  const char* open_key;
};

// The bound is the end of the exact 95% interval of the score: at 20 wins
// of 20, s > 0.025^(1/20) = 0.8316, Elo > +277.39.
TEST(Report, PerfectDuelGivesAOneSidedBound) {
  const PerfectDuel cases[] = {
      {0, "Elo > +277.39 at 95%", "Elo > +140.22 at 95%", "elo_lower", "elo_upper"},
      {1, "Elo < -277.39 at 95%", "Elo < -140.22 at 95%", "elo_upper", "elo_lower"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.winner);
    auto p = plan(RunKind::duel, 2, 10);
    auto records = records_of(p, [&](const GameSpec& s) { return s.seat0 == c.winner ? 2 : 5; });
    auto report = tally_report(p, records);
    auto text = report_text(report);
    EXPECT_NE(text.find(std::string("per game  score ") + (c.winner ? "0.0000" : "1.0000") + "  " + c.per_game),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.per_pair), std::string::npos) << text;
    auto json = report_json(report)["duel"];
    for (const char* kind : {"trinomial", "pentanomial"}) {
      const auto& s = json[kind];
      EXPECT_TRUE(s["elo"].is_null()) << kind;
      EXPECT_TRUE(s["elo_pm"].is_null()) << kind;
      EXPECT_TRUE(s[c.open_key].is_null()) << kind;
      ASSERT_TRUE(s[c.bound_key].is_number()) << kind;
    }
    EXPECT_NEAR(std::abs(json["trinomial"][c.bound_key].get<double>()), 277.3874408, 1e-6);
    EXPECT_NEAR(std::abs(json["pentanomial"][c.bound_key].get<double>()), 140.2171616, 1e-6);
    // The page plots the bound of each game's running tally.
    auto page = report_page_data(p, records, report_json(report), "", [](std::int64_t) { return false; });
    const auto& last = page["progress"].back();
    EXPECT_NEAR(std::abs(last[c.bound_key].get<double>()), 277.3874408, 1e-6);
    EXPECT_TRUE(last[c.open_key].is_null());
    EXPECT_TRUE(last["elo"].is_null());
  }
}

// Elsewhere the ends are the printed Elo ∓ its ±.
TEST(Report, MixedDuelKeepsItsTwoSidedInterval) {
  auto p = plan(RunKind::duel, 2, 10);
  auto records = records_of(p, [](const GameSpec& s) { return s.pair % 3 == 0 ? (s.seat0 == 1 ? 2 : 5) : 2; });
  auto s = report_json(tally_report(p, records))["duel"]["trinomial"];
  ASSERT_TRUE(s["elo"].is_number() && s["elo_pm"].is_number());
  EXPECT_DOUBLE_EQ(s["elo_lower"].get<double>(), s["elo"].get<double>() - s["elo_pm"].get<double>());
  EXPECT_DOUBLE_EQ(s["elo_upper"].get<double>(), s["elo"].get<double>() + s["elo_pm"].get<double>());
}

}  // namespace
}  // namespace slotarena
