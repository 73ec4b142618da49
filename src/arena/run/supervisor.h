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

#include "arena/game/game_job.h"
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
// sandbox is proved buildable before the first game; unless asked not to,
// every player of the pending games then plays its check game
// (player_check.h), and one that fails it stops the run before any game.
int run_games(const PlanParams& plan, const std::vector<std::int64_t>& pending, const RunOptions& options,
              const SupervisorCallbacks& callbacks);

// A game process that has ended: its job's number, how it ended and what it
// wrote.
struct EndedGame {
  std::size_t job = 0;
  int status = 0;  // 0 when it wrote its record
  int signal = 0;
  std::string output;
  std::string error;
};

// Runs the game processes of jobs 0 to count - 1 (made by `job_at` as they
// start, given the job slot each takes), at most `at_once` at a time, and hands each that ends to `on_end`,
// which returns false to start no further one. `on_tick` (may be empty) is
// called every `tick_seconds`. Ctrl-C ends them all, as run_games does.
void run_game_processes(std::size_t count, const std::function<GameJob(std::size_t, int)>& job_at, int at_once,
                        double tick_seconds, const std::function<bool(EndedGame&&)>& on_end,
                        const std::function<void()>& on_tick);

// Why a game process ended without its record: the first line it wrote to
// its standard error, or how it ended.
std::string game_process_failure(const EndedGame& ended);

// Call once at the start of a process that supervises games.
void prepare_supervisor();

}  // namespace slotarena
