// Plays one game and returns its record. Called inside the game's own
// process (see game_process.h), which has made itself the subreaper of
// everything the game starts: play_game ends and reaps every process of the
// game before it returns, and on an interrupting signal it does the same and
// throws an interrupted ArenaFailure.
//
// The match is `slotduel match`'s own, run in this process: the players are
// started by the same channel code, through the shell, with the same readers
// and writers, and judged by the same referee; the referee's log is silent.
// They run in their own working directories, with SLOTARENA_SEED in their
// environment and "{seed}" in their commands replaced by the game's seed.
// Each player's standard error goes to its own capped file under the run's
// stderr/ folder, never to this process's.
#pragma once

#include "arena/game/game_job.h"
#include "arena/store/game_record.h"
#include "referee/observer.h"

namespace slotarena {

// How long a seat of a check game may take for its move.
inline constexpr double kCheckMoveSeconds = 5.0;

// `warnings`, when given, receives what could not be cleaned up after the
// game (a sandbox's control group). `extra`, when given, watches the match
// too (after the arena's own observers). A check game that ended once both
// seats had moved is recorded with status 0 and no verdict.
GameRecord play_game(const GameJob& job, std::vector<std::string>* warnings = nullptr,
                     slotduel::MatchObserver* extra = nullptr);

// The `slotduel` program beside this executable.
std::string slotduel_path();

}  // namespace slotarena
