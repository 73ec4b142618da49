// The read time budget of one move: the waiting time still allowed for its
// lines, renewed by the turn before it reads a move and lowered by the
// guarded reader for every wait. A console reader ignores it.
#pragma once

namespace slotduel {

struct ReadBudget {
  double seconds_left;
  // No line of the move has been read with it yet.
  bool first_line = true;
};

}  // namespace slotduel
