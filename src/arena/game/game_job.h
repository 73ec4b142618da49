// The job a game process is handed, and its JSON form on the command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/sandbox/sandbox.h"
#include "arena/store/replay_policy.h"
#include "arena/store/run_json.h"

namespace slotarena {

// What one game process needs: the game, its two players in seat order, where
// their standard error goes and how much of it is kept.
struct GameJob {
  GameSpec spec;
  std::array<Player, 2> seats;
  std::string run_dir;
  std::int64_t stderr_cap = 0;
  ReplayPolicy replays = ReplayPolicy::failed;
  SandboxOptions sandbox;
  std::string bwrap;                       // when sandboxed: bubblewrap's path
  std::vector<std::string> private_paths;  // when sandboxed: what no player may see
  std::optional<int> core;                 // the one core the whole game runs on, if pinned
  // A player's check game (against itself): the game ends once both seats
  // have moved, and a seat gets kCheckMoveSeconds for its move.
  bool check = false;
};

Json job_json(const GameJob& job);
GameJob job_from_json(const Json& j);

}  // namespace slotarena
