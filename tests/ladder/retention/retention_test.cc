/*
 * Checks which stored games `replays_to_purge` lists for losing their replay. `game` builds short
 * histories by day, and kDay and kNow put them on one fixed clock, so no test depends on the real
 * time. A table takes the rules case by case; a second test takes zero limits and empty input.
 */
#include "ladder/retention/retention.h"

#include <gtest/gtest.h>

namespace slotladder {
namespace {

constexpr double kDay = 86400;
// With 30 days of grace the cutoff is day 70: the table's game at day 70 is exactly 30 days old
// and still stays.
constexpr double kNow = 100 * kDay;

StoredGame game(std::int64_t id, const char* a, const char* b, double day, bool replay = true, bool finals = false) {
  return {id, a, b, day * kDay, replay, finals};
}

TEST(Retention, WhichReplaysMayGo) {
  RetentionConfig config;
  config.keep_last = 2;
  config.top_k = 1;
  config.purge_after_days = 30;
  struct Case {
    const char* what;
    std::vector<StoredGame> games;
    std::vector<std::int64_t> purged;
  };
  const std::vector<Case> cases = {
      {"old games beyond each version's last two",
       {game(1, "x", "y", 10), game(2, "x", "y", 11), game(3, "y", "x", 12), game(4, "x", "y", 13)},
       {1, 2}},
      {"a game kept by either of its versions' last two",
       {game(1, "x", "y", 10), game(2, "x", "y", 11), game(3, "x", "y", 12), game(4, "z", "x", 1)},
       {1}},
      {"young games stay however many there are",
       {game(1, "x", "y", 70), game(2, "x", "y", 71), game(3, "x", "y", 90), game(4, "x", "y", 95)},
       {}},
      {"the top version's games, finals games and games without a replay are never listed",
       {game(1, "top", "x", 1), game(2, "x", "top", 2), game(3, "x", "y", 3, true, true), game(4, "x", "y", 4, false),
        game(5, "x", "y", 5), game(6, "x", "y", 50), game(7, "x", "y", 51)},
       {5}},
      {"equal times: the larger id is the newer", {game(3, "x", "y", 5), game(2, "x", "y", 5), game(1, "x", "y", 5)}, {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(replays_to_purge(c.games, {"top", "x", "y"}, kNow, config), c.purged) << c.what;
}

// Game 3 has `a` on both sides. With one game kept per version, 3 is a's newest and 2 is b's, so 1
// goes; a top 5 of an empty leaderboard protects nothing more.
TEST(Retention, ZeroKeepsAndAnEmptyLeaderboard) {
  std::vector<StoredGame> games = {game(1, "a", "b", 1), game(2, "a", "b", 2), game(3, "a", "a", 3)};
  RetentionConfig none{0, 0, 30};
  EXPECT_EQ(replays_to_purge(games, {"a"}, kNow, none), (std::vector<std::int64_t>{1, 2, 3}));
  RetentionConfig keep_one{1, 5, 30};
  EXPECT_EQ(replays_to_purge(games, {}, kNow, keep_one), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(replays_to_purge({}, {}, kNow, keep_one).empty());
}

}  // namespace
}  // namespace slotladder
