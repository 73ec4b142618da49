#include "ladder/matchmaking/matchmaking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace slotladder {
namespace {

// PREFIX followed by the number (built by appending: GCC 12 warns falsely
// about a literal + std::string at -O2).
std::string named(const char* prefix, std::size_t k) { return std::string(prefix).append(std::to_string(k)); }

// `n` versions v0, v1, ... 25 points apart, each its own author, with many
// games and the same deviation, waiting since their index.
std::vector<Candidate> pool(int n, double rd = 100) {
  std::vector<Candidate> out;
  for (int k = 0; k < n; ++k) {
    Candidate c;
    c.version = named("v", static_cast<std::size_t>(k));
    c.author = named("author", static_cast<std::size_t>(k));
    c.rating = 1500 + 25 * k;
    c.rd = rd;
    c.games = 500;
    c.waiting_since = k;
    out.push_back(c);
  }
  return out;
}

// How often each version goes first over `draws` picks from one snapshot.
std::map<std::string, double> first_shares(const std::vector<Candidate>& versions, const MatchmakingConfig& config,
                                           int draws, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::map<std::string, double> share;
  for (int k = 0; k < draws; ++k) share[pick_match(versions, config, random)->a] += 1.0 / draws;
  return share;
}

TEST(Matchmaking, TheThreeWaysTakeTheirShares) {
  struct Case {
    double share_few, share_starving;
  };
  for (auto c : {Case{0.5, 0.05}, Case{0.3, 0.2}, Case{0, 0}}) {
    MatchmakingConfig config;
    config.share_few = c.share_few;
    config.share_starving = c.share_starving;
    auto versions = pool(20);
    for (int k : {5, 6, 7, 8}) versions[static_cast<std::size_t>(k)].games = 3;  // placement
    auto share = first_shares(versions, config, 40000, 11);
    double few = share["v5"] + share["v6"] + share["v7"] + share["v8"];
    // Equal deviations: the weighted way picks every version alike.
    double rest = 1 - c.share_few - c.share_starving;
    EXPECT_NEAR(few, c.share_few + rest * 4 / 20, 0.015) << c.share_few;
    EXPECT_NEAR(share["v0"], c.share_starving + rest / 20, 0.01) << c.share_few;  // v0 waited longest
    EXPECT_NEAR(share["v19"], rest / 20, 0.01) << c.share_few;
  }
  // With no version in placement its share goes to the weighted way.
  auto share = first_shares(pool(10), {}, 20000, 5);
  EXPECT_NEAR(share["v3"], 0.95 / 10, 0.01);
}

TEST(Matchmaking, UncertaintyWeighsCappedAndACrasherAtMostTheMedian) {
  MatchmakingConfig config;
  config.share_few = config.share_starving = 0;
  config.rd_weight_cap = 200;
  struct Case {
    double rd;
    int crashes;  // of its last 10 games
    double share;
  };
  // Nine versions at RD 50 and one more: 200/(200 + 9·50) when it is
  // trusted (RD above the cap counts as the cap); at most the median's
  // 50/(50 + 9·50) when it mostly crashes; a few crashes do not matter.
  for (auto c : {Case{200, 0, 200.0 / 650}, Case{350, 0, 200.0 / 650}, Case{350, 9, 0.1}, Case{350, 4, 200.0 / 650},
                 Case{20, 9, 20.0 / 470}}) {
    auto versions = pool(10, 50);
    versions[4].rd = c.rd;
    versions[4].recent_games = 10;
    versions[4].recent_crashes = c.crashes;
    EXPECT_NEAR(first_shares(versions, config, 30000, 3)["v4"], c.share, 0.012) << c.rd << " " << c.crashes;
  }
}

TEST(Matchmaking, TheOpponentIsNearNotRecentAndNotTheSameAuthor) {
  auto versions = pool(30);
  // Authors own three versions each, neighbours in rating: v0-v2, v3-v5, ...
  for (std::size_t k = 0; k < versions.size(); ++k) versions[k].author = named("author", k / 3);
  versions[15].recent_opponents = {"v18", "v12", "v11", "v19"};  // only the last 3 are avoided
  std::mt19937_64 random(21);
  std::map<std::string, std::set<std::string>> opponents;
  for (int k = 0; k < 30000; ++k) {
    auto pick = *pick_match(versions, {}, random);
    auto index = [&](const std::string& v) { return std::stoi(v.substr(1)); };
    ASSERT_NE(index(pick.a) / 3, index(pick.b) / 3) << pick.a << " " << pick.b;
    opponents[pick.a].insert(pick.b);
  }
  // v15 (author 5: v15-v17) plays the five nearest others: v14, v13, v19, v10, v20
  // by distance (v18, v12, v11 left out), ties going to the smaller name.
  EXPECT_EQ(opponents["v15"], (std::set<std::string>{"v10", "v13", "v14", "v19", "v20"}));
  EXPECT_EQ(opponents["v0"], (std::set<std::string>{"v3", "v4", "v5", "v6", "v7"}));
}

TEST(Matchmaking, ExclusionsGiveWayWhenNobodyElseIsLeft) {
  auto versions = pool(3);
  for (auto& v : versions) v.author = "solo";
  versions[0].recent_opponents = {"v1", "v2"};
  std::mt19937_64 random(1);
  std::set<std::string> seen;
  for (int k = 0; k < 2000; ++k) {
    auto pick = *pick_match(versions, {}, random);
    EXPECT_NE(pick.a, pick.b);
    if (pick.a == "v0") seen.insert(pick.b);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"v1", "v2"}));
  EXPECT_FALSE(pick_match(pool(1), {}, random));
  EXPECT_FALSE(pick_match({}, {}, random));
}

// The largest number of picks in a row that some version went without playing.
int longest_gap(std::vector<Candidate> versions, const MatchmakingConfig& config, int picks) {
  std::mt19937_64 random(99);
  std::map<std::string, int> last;
  int gap = 0;
  for (int k = 0; k < picks; ++k) {
    auto pick = pick_matches(versions, 1, 1000.0 + k, config, random).at(0);
    for (auto& v : versions) {
      if (v.version != pick.a && v.version != pick.b) continue;
      v.waiting_since = 1000.0 + k;
      v.recent_opponents.insert(v.recent_opponents.begin(), v.version == pick.a ? pick.b : pick.a);
      v.recent_opponents.resize(std::min<std::size_t>(v.recent_opponents.size(), 3));
      gap = std::max(gap, k - (last.count(v.version) ? last[v.version] : 0));
      last[v.version] = k;
    }
  }
  for (const auto& v : versions) gap = std::max(gap, picks - (last.count(v.version) ? last[v.version] : 0));
  return gap;
}

TEST(Matchmaking, NoVersionStarves) {
  // v0 is certain (tiny weight) and far below everyone (never anyone's
  // nearest): only the longest-waiting share brings it games.
  auto versions = pool(30, 300);
  versions[0].rd = 0.1;
  versions[0].rating = 0;
  MatchmakingConfig config;
  config.few_games = 0;
  EXPECT_LT(longest_gap(versions, config, 6000), 400);
  config.share_starving = 0;
  EXPECT_GT(longest_gap(versions, config, 6000), 3000);  // the rule is what prevents it
}

TEST(Matchmaking, PickMatchesUpdatesTheSnapshotBetweenPicks) {
  auto versions = pool(8);
  MatchmakingConfig config;
  config.share_few = 0;
  config.share_starving = 1;  // always the longest-waiting
  std::mt19937_64 random(4);
  auto picks = pick_matches(versions, 4, 100, config, random);
  ASSERT_EQ(picks.size(), 4u);
  std::set<std::string> firsts;
  for (const auto& p : picks) firsts.insert(p.a);
  EXPECT_EQ(firsts.size(), 4u);  // each pick waited less once it was paired
  EXPECT_EQ(picks[0].a, "v0");
  // The same seed gives the same picks.
  std::mt19937_64 again(4);
  auto repeat = pick_matches(versions, 4, 100, config, again);
  for (std::size_t k = 0; k < picks.size(); ++k) EXPECT_EQ(picks[k].b, repeat[k].b);
}

}  // namespace
}  // namespace slotladder
