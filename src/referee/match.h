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

namespace slotduel {

inline constexpr int max_turns = 100000;

// Delivers a text to a player program; reports its own failures.
using Writer = std::function<void(std::string_view)>;

// How a match talks to one player: the reader of its moves and the writer of
// its opponent's.
struct PlayerIo {
  LineReader read;
  Writer write;
};

enum class MatchEnd {
  draw,             // equal counts after the last turn, or no live slot on either side
  more_live_slots,  // the winner has more live slots after the last turn
  no_live_slot,     // the loser has no live slot left after a move
  invalid_output,   // the loser's move could not be read
};

struct MatchResult {
  MatchEnd end = MatchEnd::draw;
  int winner = -1;      // -1 for a draw
  int live[2] = {0, 0};  // each player's live slots when the match ended
  int turn = 0;         // the turn number in which it ended
  int status = 1;       // the exit status, 1..7
};

// The verdict line, e.g. "!! player 0 wins by 256:0 after turn 484\n" or
// "!! player 1 loses by invalid output at turn 3\n".
std::string verdict_line(const MatchResult& result);

// The number of p's slots with vitality above 0.
int life(const Game& game, int p);

// The result, when the board decides the match after a move of turn k (or,
// with `final`, after the last turn); none while it goes on.
std::optional<MatchResult> judge(const Game& game, bool final, int k);

// Plays the match on `game` and returns how it ended. The log gets every
// progress text (silent drops them); the verdict line is the caller's to
// print.
MatchResult run_match(Game& game, const Settings& settings, OutStream& log, const PlayerIo& player0,
                      const PlayerIo& player1, MatchObserver& observer);

}  // namespace slotduel
