#include "arena/game/moves_hash.h"

#include "rules/move.h"

namespace slotarena {

void MovesHash::after_move(int, const slotduel::TurnOutcome& outcome) {
  // A move's text ends with a line feed, so "\n?\n" can never be one.
  hash_.add(outcome.move ? slotduel::move_text(*outcome.move) : std::string("\n?\n"));
}

}  // namespace slotarena
