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
#include "arena/sandbox/sandbox.h"
#include "arena/store/game_record.h"
#include "arena/store/run_json.h"

namespace slotarena {

struct SupervisorOptions {
  std::string run_dir;
  int jobs = 1;
  std::int64_t stderr_cap = 1 << 20;
  ReplayPolicy replays = ReplayPolicy::failed;
  double tick_seconds = 0.5;  // how often `on_tick` is called while games run
  SandboxOptions sandbox;     // when enabled, every sandbox is proved buildable before the first game
};

struct SupervisorCallbacks {
  // A finished game's record and its JSON line; returns false to start no
  // further game (the games already running still finish).
  std::function<bool(const GameRecord&, const Json&)> on_record;
  // A game whose process failed without a record (it stays unplayed).
  std::function<void(const GameSpec&, const std::string&)> on_failure;
  std::function<void()> on_tick;
};

// Returns the number of games whose process failed.
int run_games(const PlanParams& plan, const std::vector<std::int64_t>& pending, const SupervisorOptions& options,
              const SupervisorCallbacks& callbacks);

// Call once at the start of a process that supervises games.
void prepare_supervisor();

}  // namespace slotarena
