// The check game of each player, before the first game of a run. A player
// whose program does not start (a path the sandbox hides, a file that is not
// executable), or that makes no move in time, would lose every game of the
// run without playing, and the run would print a rating table all the same.
// So each player of the games still to play first plays one short game
// against itself, in the run's own sandboxes, ended as soon as both seats
// have moved; one that fails stops the run before any game, named with the
// end of its standard error and the likely fix. Paid once per process that
// plays games; `--no-player-check` skips it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arena/game/game_job.h"
#include "arena/plan/plan.h"
#include "arena/run/run_options.h"
#include "arena/store/game_record.h"

namespace slotarena {

// Plays the check game of every player of the `pending` games of `plan`,
// `options.jobs` at a time, each as `base` describes its games (sandbox,
// limits). Throws a player_check ArenaFailure that names every player that
// failed; an infrastructure one when a check game could not be run.
void check_players(const PlanParams& plan, const std::vector<std::int64_t>& pending, const GameJob& base,
                   const RunOptions& options, const std::function<void()>& on_tick);

// What a failed check says of `player`, whose seat lost as `seat` says with
// `standard_error` (all that was kept of it): how it failed, the last lines
// of its standard error, and the likely fix.
std::string check_failure_text(const Player& player, const SeatRecord& seat, const std::string& standard_error,
                               const SandboxOptions& sandbox);

}  // namespace slotarena
