// The game's fixed sizes and its Move: what a player does in one turn.
//
// Cards are numbered by their place in the card table:
//   0 zero  1 succ  2 dbl  3 get  4 put  5 S  6 K  7 I  8 inc  9 dec
//   10 attack  11 help  12 copy  13 revive  14 zombie
// and have names in code too, e.g. Move{move_kind::card_to_slot, card::dec, 0}.
#pragma once

#include <string_view>

#include "slotduel/export.h"

namespace slotduel {

inline constexpr int slot_count = 256;  // slots per player, numbered 0..255
inline constexpr int card_count = 15;

// Plain enums in namespaces of their own: the names stay out of slotduel::,
// and each value is its number, so Move keeps its int fields and every
// program that fills them with numbers goes on compiling.
namespace card {
enum Card : int { zero, succ, dbl, get, put, S, K, I, inc, dec, attack, help, copy, revive, zombie };
}  // namespace card

namespace move_kind {
enum MoveKind : int {
  card_to_slot = 1,  // a card applied to a slot's field
  slot_to_card = 2,  // a slot's field applied to a card
};
}  // namespace move_kind

struct Move {
  int kind;  // a move_kind: 1 card to slot, 2 slot to card
  int card;  // 0..14, the card's number (see above)
  int slot;  // 0..255, a slot of the moving player

  bool operator==(const Move&) const = default;
};

// The number of the card with exactly this name ("S", "zero", ...), or -1.
SLOTDUEL_API int card_number(std::string_view name);

// The name of card 0..14.
SLOTDUEL_API std::string_view card_name(int card);

}  // namespace slotduel
