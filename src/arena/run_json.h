// The JSON forms of the run folder's records: the plan in arena.json, each
// results.jsonl line, and the game job handed to a game process.
#pragma once

#include <nlohmann/json.hpp>

#include "arena/game_record.h"
#include "arena/plan.h"
#include "arena/replay_policy.h"
#include "arena/sandbox.h"

namespace slotarena {

using Json = nlohmann::ordered_json;

inline constexpr int kRunFormatVersion = 1;

// What decides the plan: kind, players, pairs, gauntlet, seed, SPRT.
Json plan_json(const PlanParams& p);
// Reads it back; throws a run_files ArenaFailure on a malformed record.
PlanParams plan_from_json(const Json& j);

Json sprt_json(const SprtParams& p);
SprtParams sprt_from_json(const Json& j);

Json record_json(const GameRecord& r);
// Throws nlohmann::json::exception on a malformed line.
GameRecord record_from_json(const Json& j);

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
};

Json job_json(const GameJob& job);
GameJob job_from_json(const Json& j);

// A number or null.
template <class T>
Json optional_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace slotarena
