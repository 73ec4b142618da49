// The exit status of `slotduel match`, and the one place that knows its
// numbers: 1 a draw; 2, 3, 4 player 0 wins, by more live slots after the last
// turn, by leaving player 1 no live slot, or because player 1 gave no valid
// move; 5, 6, 7 the same for player 1. Programs that keep a match's result in
// these numbers (slotarena's results and replays) write and read them here.
#pragma once

#include <optional>

#include "rules/judging.h"

namespace slotduel {

int match_status(const MatchResult& result);

// How a match ended, as its status tells it.
struct StatusMeaning {
  MatchEnd end = MatchEnd::draw;
  int winner = -1;  // -1 for a draw
};

// None for a number that is no match status.
std::optional<StatusMeaning> status_meaning(int status);

}  // namespace slotduel
