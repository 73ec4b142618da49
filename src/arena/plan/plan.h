// The plan of a run: which games are played, in which seats, with which
// seeds. It is a pure function of the plan parameters, so the game process,
// a resumed run and `reproduce` all compute the same game from its number,
// and the plan hash tells whether two commands plan the same run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arena/stats/sprt.h"

namespace slotarena {

struct Player {
  std::string name;
  std::string cmd;
  std::string dir;  // absolute working directory of the player
};

enum class RunKind { duel, tournament };

struct PlanParams {
  RunKind kind = RunKind::duel;
  std::vector<Player> players;
  std::int64_t pairs = 0;  // game pairs per encounter
  std::optional<std::string> gauntlet;  // the one player who meets all others
  std::uint64_t seed = 0;               // the master seed
  std::optional<SprtParams> sprt;       // duel only: stop when the test decides
};

struct GameSpec {
  std::int64_t game = 0;
  std::int64_t pair = 0;
  int seat0 = 0;  // player indices
  int seat1 = 0;
  std::uint32_t seed = 0;
};

std::int64_t game_count(const PlanParams& p);
// Game `game` (0 to game_count - 1): pairs run round by round through the
// encounters, so that a run stopped early has met every encounter about as
// often. Both games of a pair, and every encounter of a round, share a seed.
GameSpec game_at(const PlanParams& p, std::int64_t game);

// A per-round seed from the master seed: 31 bits, so that a player reading it
// into any integer type gets it right.
std::uint32_t round_seed(std::uint64_t master, std::int64_t round);

// The player's command with every "{seed}" replaced by the seed.
std::string with_seed(const std::string& cmd, std::uint32_t seed);

// The largest plan: with these bounds a game count, a game number and every
// product of them fit in 64 bits with room to spare.
inline constexpr std::int64_t kMaxPairs = 1'000'000'000;
inline constexpr std::size_t kMaxPlayers = 10'000;

// Checks names, the gauntlet and the bounds above; throws a usage ArenaFailure.
void check_plan(const PlanParams& p);

}  // namespace slotarena
