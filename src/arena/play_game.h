// Plays one game and returns its record. Called inside the game's own
// process (see game_process.h), which has made itself the subreaper of
// everything the game starts: play_game ends and reaps every process of the
// game before it returns, and on an interrupting signal it does the same and
// throws an interrupted ArenaFailure.
//
// The players run through the shell exactly as `slotduel match` runs them,
// in their own working directories, with SLOTARENA_SEED in their environment
// and "{seed}" in their commands replaced by the game's seed. Each player's
// standard error goes to its own capped file under the run's stderr/ folder.
#pragma once

#include "arena/game_record.h"
#include "arena/run_json.h"

namespace slotarena {

GameRecord play_game(const GameJob& job);

// The name of a seat's standard error file under stderr/.
std::string stderr_file_name(std::int64_t game, int seat);

// The shell command text that runs `cmd` in `dir`, as the referee receives
// it (the referee appends the player number). `stderr_path`, when not empty,
// receives the player's standard error.
std::string player_command(const std::string& cmd, const std::string& dir, const std::string& stderr_path);

// The `slotduel` program beside this executable.
std::string slotduel_path();

// Single-quoted for the POSIX shell.
std::string shell_quote(const std::string& text);

}  // namespace slotarena
