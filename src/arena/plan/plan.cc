/*
 * Works out a run's games arithmetically instead of storing a list. A game number gives its pair,
 * the pair gives a round and an encounter within it, and the encounter gives the two players,
 * while the round alone gives the seed. check_plan has to pass first: it guarantees at least two
 * players, so the encounter count that game_at divides by is never zero.
 */
#include "arena/plan/plan.h"

#include <cstdio>
#include <set>
#include <string_view>

#include "arena/base/arena_failure.h"
#include "arena/stats/portable_random.h"

namespace slotarena {

namespace {

// Two players who meet `pairs` times, each pair with seats swapped.
struct Encounter {
  int first = 0;
  int second = 0;
};

std::int64_t encounter_count(const PlanParams& p) {
  auto n = static_cast<std::int64_t>(p.players.size());
  return p.gauntlet ? n - 1 : n * (n - 1) / 2;
}

// Returns players.size() when no player has the name, an index out of range; check_plan rules that
// out.
int gauntlet_index(const PlanParams& p) {
  int g = 0;
  while (static_cast<std::size_t>(g) < p.players.size() && p.players[static_cast<std::size_t>(g)].name != *p.gauntlet) ++g;
  return g;
}

// Encounter `e`: all pairs i < j row by row, or the gauntlet player against
// each other in order. Computed, not listed, so that
// finding one game in a plan of hundreds of players stays cheap.
Encounter encounter_at(const PlanParams& p, std::int64_t e) {
  if (p.gauntlet) {
    int g = gauntlet_index(p);
    int other = static_cast<int>(e);
    return {g, other < g ? other : other + 1};
  }
  // Row i holds n - 1 - i encounters. With 4 players, e = 4 skips the 3 of row 0, leaving e = 1 in
  // row 1, which is players 1 and 3.
  int n = static_cast<int>(p.players.size());
  for (int i = 0; i < n; ++i) {
    std::int64_t row = n - 1 - i;
    if (e < row) return {i, i + 1 + static_cast<int>(e)};
    e -= row;
  }
  return {0, 1};
}

}  // namespace

std::int64_t game_count(const PlanParams& p) { return 2 * p.pairs * encounter_count(p); }

// With 3 players and no gauntlet, game 9 is pair 4, so round 1 and encounter 1 (players 0 and 2);
// being odd, it seats player 2 first.
GameSpec game_at(const PlanParams& p, std::int64_t game) {
  auto per_round = encounter_count(p);
  GameSpec g;
  g.game = game;
  g.pair = game / 2;
  auto round = g.pair / per_round;
  auto e = encounter_at(p, g.pair % per_round);
  bool swapped = game % 2 == 1;
  g.seat0 = swapped ? e.second : e.first;
  g.seat1 = swapped ? e.first : e.second;
  g.seed = round_seed(p.seed, round);
  return g;
}

std::uint32_t round_seed(std::uint64_t master, std::int64_t round) {
  // The master is mixed before the round is added; with a plain sum, master 4 in round 2 would
  // repeat master 5 in round 1.
  return static_cast<std::uint32_t>(mix64(mix64(master) + static_cast<std::uint64_t>(round)) >> 33);
}

std::string with_seed(const std::string& cmd, std::uint32_t seed) {
  constexpr std::string_view kPlaceholder = "{seed}";
  std::string out;
  std::size_t from = 0;
  for (auto at = cmd.find(kPlaceholder); at != std::string::npos; at = cmd.find(kPlaceholder, from)) {
    out += cmd.substr(from, at - from);
    out += std::to_string(seed);
    from = at + kPlaceholder.size();
  }
  return out + cmd.substr(from);
}

void check_plan(const PlanParams& p) {
  if (p.players.size() < 2) throw usage_error("a run needs at least two players");
  if (p.players.size() > kMaxPlayers) throw usage_error("a run takes at most " + std::to_string(kMaxPlayers) + " players");
  std::set<std::string> names;
  for (const auto& player : p.players) {
    if (player.name.empty()) throw usage_error("every player needs a name");
    if (player.cmd.empty()) throw usage_error("player " + player.name + " has no command");
    if (!names.insert(player.name).second) throw usage_error("two players are named " + player.name);
  }
  if (p.gauntlet && !names.count(*p.gauntlet)) throw usage_error("no player is named " + *p.gauntlet);
  if (p.pairs < 1 || p.pairs > kMaxPairs)
    throw usage_error("the number of pairs must be from 1 to " + std::to_string(kMaxPairs));
}

}  // namespace slotarena
