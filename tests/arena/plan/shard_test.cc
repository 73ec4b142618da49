/*
 * Checks that splitting a plan into shards loses no game and repeats none, and that a shard's text
 * parses to an index and a count. The partition test gathers the games of every shard of a small
 * plan into one map and compares it with game_count(). Both games of a pair have to land in the
 * same shard.
 */
#include "arena/plan/shard.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace slotarena {
namespace {

PlanParams pool(int players, std::int64_t pairs) {
  PlanParams p;
  p.kind = RunKind::tournament;
  for (int k = 0; k < players; ++k) p.players.push_back({std::string(1, static_cast<char>('a' + k)), "./p", "/"});
  p.pairs = pairs;
  return p;
}

TEST(Shard, TheShardsOfAPlanPartitionItAndKeepPairsTogether) {
  struct Case {
    int players;
    std::int64_t pairs;
    std::int64_t shards;
  };
  // More shards than pairs leaves some empty; one shard is the whole plan.
  for (auto c : {Case{2, 5, 1}, Case{2, 5, 3}, Case{4, 3, 4}, Case{3, 1, 7}, Case{5, 2, 20}}) {
    SCOPED_TRACE(std::to_string(c.players) + " players, " + std::to_string(c.pairs) + " pairs, " +
                 std::to_string(c.shards) + " shards");
    auto plan = pool(c.players, c.pairs);
    std::map<std::int64_t, std::int64_t> shard_of;
    for (std::int64_t i = 0; i < c.shards; ++i)
      for (auto g : shard_games(plan, {i, c.shards})) EXPECT_TRUE(shard_of.emplace(g, i).second) << "game " << g;
    // The keys are distinct games, so with numbers from 0 up, a full count whose highest is
    // game_count - 1 leaves no gap.
    ASSERT_EQ(static_cast<std::int64_t>(shard_of.size()), game_count(plan));
    EXPECT_EQ(shard_of.rbegin()->first, game_count(plan) - 1);
    // Flipping the lowest bit gives the other game of the pair: 6 and 7 lead to each other.
    for (auto [game, shard] : shard_of) EXPECT_EQ(shard_of[game ^ 1], shard) << "game " << game;
  }
}

// "run --shard 1/9223372036854775807" is a valid shard; stepping to its next
// pair would overflow.
TEST(Shard, AShardCountNearTheLargestIntegerStepsNoFurther) {
  auto plan = pool(2, 5);
  // Index 1 begins at pair 1, which is games 2 and 3.
  EXPECT_EQ(shard_games(plan, {1, std::numeric_limits<std::int64_t>::max()}), (std::vector<std::int64_t>{2, 3}));
}

TEST(Shard, CountsFromZeroOrFromOne) {
  struct Case {
    const char* text;
    std::int64_t index;
    std::int64_t count;
  };
  // An index equal to the count wraps to 0 and a smaller one is kept: 4/4 is index 0, 3/4 is index
  // 3.
  for (auto c : {Case{"0/4", 0, 4}, Case{"3/4", 3, 4}, Case{"4/4", 0, 4}, Case{"0/1", 0, 1}, Case{"1/1", 0, 1}}) {
    auto s = parse_shard(c.text);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->index, c.index) << c.text;
    EXPECT_EQ(s->count, c.count) << c.text;
  }
  for (const char* bad : {"5/4", "-1/4", "1/0", "1/-2", "1", "/4", "1/", "a/4", "1/4x", " 1/4", "1/4/2", ""})
    EXPECT_FALSE(parse_shard(bad)) << bad;
}

}  // namespace
}  // namespace slotarena
