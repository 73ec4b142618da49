// A match between two players: turns in order, every read move handed to the
// other player, the board judged after every move and at the end. The result
// is a value; printing the verdict line and ending the process are the
// caller's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "channel/out_stream.h"
#include "common/settings.h"
#include "referee/observer.h"
#include "referee/turn.h"
#include "rules/game.h"
#include "rules/judging.h"

namespace slotduel {

// Delivers a text to a player program; reports its own failures.
using Writer = std::function<void(std::string_view)>;

// How a match talks to one player: the reader of its moves and the writer of
// its opponent's.
struct PlayerIo {
  LineReader read;
  Writer write;
};

// The verdict line, e.g. "!! player 0 wins by 256:0 after turn 484\n" or
// "!! player 1 loses by invalid output at turn 3\n".
std::string verdict_line(const MatchResult& result);

// Plays the match on `game` and returns how it ended. The log gets every
// progress text (silent drops them); the verdict line is the caller's to
// print.
MatchResult run_match(Game& game, const Settings& settings, OutStream& log, const PlayerIo& player0,
                      const PlayerIo& player1, MatchObserver& observer);

}  // namespace slotduel
