// Move (the public slotduel/move.h) checks, and its move text, the form in
// which it travels to the other player.
#pragma once

#include <string>

#include "slotduel/move.h"

namespace slotduel {

// Kind 1 or 2, a card of the table and a slot number 0..255.
bool is_valid(const Move& move);

// "1\n<card>\n<slot>\n" or "2\n<slot>\n<card>\n", the slot in plain decimal.
std::string move_text(const Move& move);

}  // namespace slotduel
