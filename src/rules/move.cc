/*
 * Range-checks a move and writes it as three lines whose order depends on its kind.
 */
#include "rules/move.h"

#include "rules/board.h"
#include "rules/cards.h"

namespace slotduel {

bool is_valid(const Move& move) {
  return (move.kind == 1 || move.kind == 2) && move.card >= 0 && move.card < card_count && move.slot >= 0 &&
         move.slot < slot_count;
}

// The move must already be valid, since its card indexes the table unchecked.
std::string move_text(const Move& move) {
  std::string name(card_specs[static_cast<std::size_t>(move.card)].name);
  std::string number = std::to_string(move.slot);
  return move.kind == 1 ? "1\n" + name + "\n" + number + "\n" : "2\n" + number + "\n" + name + "\n";
}

}  // namespace slotduel
