// MatchObserver: what a match (or a console game) tells whoever watches it,
// move by move: a timer, a replay writer, a test. The default observer
// ignores everything.
#pragma once

#include "rules/play.h"

namespace slotduel {

class MatchObserver {
 public:
  virtual ~MatchObserver() = default;
  // Player p's move of turn k is about to be read: its listing and zombie
  // phase are done.
  virtual void before_move(int /*k*/, int /*p*/) {}
  // Player outcome.player's turn k is over: the move as read, or the failure
  // that made it no move, and what changed. Called before the move is sent to
  // the other player and before judging.
  virtual void after_move(int /*k*/, const TurnOutcome& /*outcome*/) {}
};

}  // namespace slotduel
