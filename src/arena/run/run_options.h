// How a command plays its games: the one set of options of duel, tournament,
// run --shard and play-one, handed as it is to the run loop and the
// supervisor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/sandbox/sandbox.h"
#include "arena/store/replay_policy.h"

namespace slotarena {

struct RunOptions {
  std::string dir;                    // the run folder
  int jobs = 1;                       // games at a time
  std::int64_t stderr_cap = 1 << 20;  // bytes kept of each player's standard error per game
  ReplayPolicy replays = ReplayPolicy::failed;
  SandboxOptions sandbox;
  // Neither --sandbox nor --no-sandbox was given: the plan's kind decides.
  bool sandbox_as_kind = false;
  // Each game (its process, which is the referee, and both players) on one
  // core of its own: the job slot's.
  bool affinity = false;
  double tick_seconds = 0.5;        // how often the status line is redrawn while games run
  std::int64_t rating_every = 0;    // duel and tournament: pairs between rating blocks; 0: none
  bool seed_given = false;          // duel and tournament: otherwise a resumed run keeps its stored seed
  bool check_players = true;        // each player plays a check game before the first game (player_check.h)
  std::vector<std::string> words;   // the command line, for the resume hint
};

// Whether the players of a run of this kind are sandboxed: as asked, else
// a tournament's (untrusted players) are and a duel's are not.
inline bool sandboxed(const RunOptions& options, RunKind kind) {
  return options.sandbox_as_kind ? kind == RunKind::tournament : options.sandbox.enabled;
}

}  // namespace slotarena
