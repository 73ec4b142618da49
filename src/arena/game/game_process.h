// The process of one game: slotarena starts itself with a hidden command for
// every game, in a process group of its own, so that whatever a game does
// (a crashing referee, players that fork and linger) stays inside it. The
// game process adopts the game's orphans, plays the game, ends every process
// of it, and writes the game's record as one JSON line to its standard output.
#pragma once

#include <string>
#include <vector>

#include "arena/game/game_job.h"

namespace slotarena {

// The hidden command word.
inline constexpr const char* kGameCommand = "__game";

// The words that start the game process for `job`.
std::vector<std::string> game_process_argv(const GameJob& job);

// The game process's entry: returns its exit status (0 when a record was
// written).
int run_game_process(const std::string& job_text);

}  // namespace slotarena
