/*
 * Passes the move between the players and judges the board after each one.
 */
#include "rules/match_clock.h"

namespace slotduel {

void MatchClock::advance(const Game& game) {
  result_ = judge(game, false, turn_);
  if (!result_ && player_ == 1 && turn_ == max_turns) result_ = judge(game, true, turn_);
  if (result_) return;
  // Turn 3 goes from player 0 to 1, then turn 4 starts.
  turn_ += player_;
  player_ = 1 - player_;
}

void MatchClock::end_by_invalid_output(const Game& game) { result_ = invalid_output_result(game, player_, turn_); }

}  // namespace slotduel
