// Move: what a player does in a turn, and its move text, the form in which it
// travels to the other player.
#pragma once

#include <string>

namespace slotduel {

struct Move {
  int kind;  // 1: a card applied to a slot's field; 2: a slot's field applied to a card
  int card;  // index in the card table
  int slot;  // 0..255, a slot of the moving player

  bool operator==(const Move&) const = default;
};

// Kind 1 or 2, a card of the table and a slot number 0..255.
bool is_valid(const Move& move);

// "1\n<card>\n<slot>\n" or "2\n<slot>\n<card>\n", the slot in plain decimal.
std::string move_text(const Move& move);

}  // namespace slotduel
