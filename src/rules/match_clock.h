// MatchClock: where a match stands: the turn, the player on move and, once
// the board or a missing move has decided it, the result. Whatever keeps a
// match (the referee, the library's game, the replay check) moves it on with
// one advance after each move, so the order of the players, the turn count
// and the last turn's final judging are written once.
#pragma once

#include <optional>

#include "rules/game.h"
#include "rules/judging.h"

namespace slotduel {

class MatchClock {
 public:
  int turn() const { return turn_; }      // 1..max_turns
  int player() const { return player_; }  // on move; once decided, the one whose move decided
  bool decided() const { return result_.has_value(); }
  const std::optional<MatchResult>& result() const { return result_; }

  // After player()'s move of turn(): judges the board. Unless that decides
  // the match, the move passes to the other player, after player 1 to the
  // next turn, and after the last turn the board is judged finally. A
  // decided clock stands at the deciding move.
  void advance(const Game& game);

  // player() gave no move: it loses by invalid output.
  void end_by_invalid_output(const Game& game);

 private:
  int turn_ = 1;
  int player_ = 0;
  std::optional<MatchResult> result_;
};

}  // namespace slotduel
