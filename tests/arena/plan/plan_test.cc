/*
 * Checks how a PlanParams unfolds into numbered games, and what the plan's hash and its validity
 * depend on. pool() builds a small tournament, and tests that need another case change a field of
 * it. Game numbers carry the layout: an even game and the next one are a pair with swapped seats,
 * and all pairs of one round share a seed.
 */
#include "arena/plan/plan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "arena/base/arena_failure.h"
#include "arena/store/plan_hash.h"

namespace slotarena {
namespace {

PlanParams pool(int players, std::int64_t pairs) {
  PlanParams p;
  p.kind = RunKind::tournament;
  for (int k = 0; k < players; ++k) {
    // Appended rather than `"p" + ...`, which GCC 12 misreads as an overlap.
    std::string name = "p";
    name += std::to_string(k);
    p.players.push_back({name, "./p", "/"});
  }
  p.pairs = pairs;
  p.seed = 42;
  return p;
}

TEST(Plan, PairsSwapSeatsAndShareTheirSeed) {
  auto p = pool(4, 3);
  // Four players make 4 * 3 / 2 = 6 encounters, each played as 3 pairs of 2 games: 36 games.
  ASSERT_EQ(game_count(p), 2 * 3 * 6);
  std::map<std::pair<int, int>, int> meetings;
  for (std::int64_t g = 0; g < game_count(p); g += 2) {
    auto a = game_at(p, g), b = game_at(p, g + 1);
    EXPECT_EQ(a.pair, b.pair);
    EXPECT_EQ(a.seat0, b.seat1);
    EXPECT_EQ(a.seat1, b.seat0);
    EXPECT_EQ(a.seed, b.seed);
    // The smaller index goes first, so that both seatings of two players count as one meeting.
    ++meetings[{std::min(a.seat0, a.seat1), std::max(a.seat0, a.seat1)}];
  }
  EXPECT_EQ(meetings.size(), 6u);
  for (auto& [who, count] : meetings) EXPECT_EQ(count, 3);
}

TEST(Plan, RoundsShareSeedsAndDifferFromEachOther) {
  auto p = pool(3, 2);
  // Three encounters of two games fill a round, so games 0 to 5 are round 0 and game 6 opens round
  // 1.
  EXPECT_EQ(game_at(p, 0).seed, game_at(p, 5).seed);  // round 0: three encounters
  EXPECT_NE(game_at(p, 0).seed, game_at(p, 6).seed);  // round 1
  p.seed = 43;
  EXPECT_NE(game_at(pool(3, 2), 0).seed, game_at(p, 0).seed);
  // A fixed function of the master seed: recorded runs keep their seeds.
  EXPECT_EQ(round_seed(0, 0), 1401122455u);
}

TEST(Plan, GauntletMeetsOnlyItsPlayer) {
  auto p = pool(4, 1);
  p.gauntlet = "p2";
  // p2 meets three opponents in one pair each, 3 * 2 = 6 games, where the full pool would play 12.
  ASSERT_EQ(game_count(p), 6);
  for (std::int64_t g = 0; g < 6; ++g) {
    auto s = game_at(p, g);
    EXPECT_TRUE(s.seat0 == 2 || s.seat1 == 2);
    EXPECT_NE(s.seat0, s.seat1);
  }
}

TEST(Plan, HashFollowsEveryPlanParameter) {
  auto base = pool(3, 2);
  auto hash = plan_hash(base);
  EXPECT_EQ(plan_hash(pool(3, 2)), hash);
  auto more = base;
  more.pairs = 3;
  auto seeded = base;
  seeded.seed = 1;
  auto renamed = base;
  renamed.players[1].cmd = "./q";
  auto tested = base;
  // pool() sets no sprt, so even one with default values has to change the hash.
  tested.sprt = SprtParams{};
  for (const auto& other : {more, seeded, renamed, tested}) EXPECT_NE(plan_hash(other), hash);
}

TEST(Plan, SeedPlaceholderIsReplacedEverywhere) {
  EXPECT_EQ(with_seed("./p --seed {seed} -x{seed}", 17), "./p --seed 17 -x17");
  EXPECT_EQ(with_seed("./p {see}", 17), "./p {see}");
}

TEST(Plan, ChecksNamesAndGauntlet) {
  auto same = pool(2, 1);
  same.players[1].name = "p0";
  auto unknown = pool(3, 1);
  unknown.gauntlet = "nobody";
  auto alone = pool(1, 1);
  for (const auto& bad : {same, unknown, alone}) EXPECT_THROW(check_plan(bad), ArenaFailure);
  EXPECT_NO_THROW(check_plan(pool(2, 1)));
}

}  // namespace
}  // namespace slotarena
