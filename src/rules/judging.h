// Judging: whether the board decides a match, and how. The referee judges
// after every move and once more after the last turn; a program that
// simulates games asks the same question of its own copies.
#pragma once

#include <optional>

#include "rules/game.h"

namespace slotduel {

inline constexpr int max_turns = 100000;

enum class MatchEnd {
  draw,             // equal counts after the last turn, or no live slot on either side
  more_live_slots,  // the winner has more live slots after the last turn
  no_live_slot,     // the loser has no live slot left after a move
  invalid_output,   // the loser's move could not be read
};

// Who won and how. What a program makes of it (slotduel's exit status) is
// the program's own.
struct MatchResult {
  MatchEnd end = MatchEnd::draw;
  int winner = -1;      // -1 for a draw
  int live[2] = {0, 0};  // each player's live slots when the match ended
  int turn = 0;         // the turn number in which it ended
};

// The number of p's slots with vitality above 0.
int live_slots(const Game& game, int p);

// The result when player `p` gave no move in turn k: it loses by invalid
// output.
MatchResult invalid_output_result(const Game& game, int p, int k);

// The result, when the board decides the match after a move of turn k (or,
// with `final`, after the last turn); none while it goes on.
std::optional<MatchResult> judge(const Game& game, bool final, int k);

}  // namespace slotduel
