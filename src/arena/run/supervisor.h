// Plays the games of a plan, each in its own game process, at most `jobs` at
// a time, and hands each finished game's record to the caller in the order
// the games finish. On Ctrl-C (or SIGTERM, SIGHUP) it ends every game
// process and every process they left, reaps them all, and throws an
// interrupted ArenaFailure: nothing of the run is left running.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/run/run_options.h"
#include "arena/store/game_record.h"
#include "arena/store/run_json.h"

namespace slotarena {

struct SupervisorCallbacks {
  // A finished game's record and its JSON line; returns false to start no
  // further game (the games already running still finish).
  std::function<bool(const GameRecord&, const Json&)> on_record;
  // A game whose process failed without a record (it stays unplayed).
  std::function<void(const GameSpec&, const std::string&)> on_failure;
  std::function<void()> on_tick;
};

// Returns the number of games whose process failed. `on_tick` is called
// every `tick_seconds` while games run. When the players are sandboxed, every
// sandbox is proved buildable before the first game.
int run_games(const PlanParams& plan, const std::vector<std::int64_t>& pending, const RunOptions& options,
              const SupervisorCallbacks& callbacks);

// Call once at the start of a process that supervises games.
void prepare_supervisor();

}  // namespace slotarena
