/*
 * Builds a board with every slot at initial vitality holding the identity, and restores that state
 * in place on reset.
 */
#include "rules/board.h"

#include "rules/cards.h"

namespace slotduel {

Board board = [] {
  Board b;
  for (auto& player : b)
    for (Slot& s : player) s = Slot{initial_vitality, ValueRef::share(identity())};
  return b;
}();

void reset_board() {
  for (auto& player : board)
    for (Slot& s : player) s = Slot{initial_vitality, ValueRef::share(identity())};
}

}  // namespace slotduel
