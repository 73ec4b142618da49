// The JSON forms of the run folder's records: the plan in arena.json and each
// results.jsonl line.
#pragma once

#include "arena/base/bounded_json.h"
#include "arena/plan/plan.h"
#include "arena/store/game_record.h"
#include "arena/store/replay_policy.h"

namespace slotarena {

inline constexpr int kRunFormatVersion = 1;

// What decides the plan: kind, players, pairs, gauntlet, seed, SPRT.
Json plan_json(const PlanParams& p);
// Reads it back, every number range-checked and the plan checked as a
// command's would be; throws a run_files ArenaFailure on a malformed record.
PlanParams plan_from_json(const Json& j);

Json sprt_json(const SprtParams& p);
SprtParams sprt_from_json(const Json& j);

Json player_json(const Player& p);
Player player_from_json(const Json& j);

Json record_json(const GameRecord& r);
// Throws nlohmann::json::exception on a malformed line or a number out of
// its range.
GameRecord record_from_json(const Json& j);

// A number or null.
template <class T>
Json optional_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace slotarena
