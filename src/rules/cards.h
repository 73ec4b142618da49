// The card table: the 15 cards in the order the rules give, each with its
// name, its arity and the function that performs its last stage. The table is
// a constant shared by every game; each game has its own Value of each card
// (Game::card).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "rules/value.h"
#include "slotduel/move.h"

namespace slotduel {

class Game;

// Performs a card's work once its last argument arrives. `recorded` holds the
// arguments recorded before (arity - 1 of them), borrowed from the partial
// application being applied.
using CardFunction = ValueRef (*)(Game& game, Value* const* recorded, Value* last);

struct CardSpec {
  std::string_view name;
  int arity;              // 0 for the zero card (a number)
  CardFunction function;  // null for the zero card
};

enum CardIndex : std::uint8_t {
  card_zero, card_succ, card_dbl, card_get, card_put, card_S, card_K, card_I,
  card_inc, card_dec, card_attack, card_help, card_copy, card_revive, card_zombie,
};
// The public names (slotduel/move.h) number the cards the same way.
static_assert(int{card_zero} == card::zero && int{card_I} == card::I && int{card_dec} == card::dec &&
              int{card_zombie} == card::zombie);

extern const std::array<CardSpec, card_count> card_specs;

inline bool is_identity(const Value* v) { return v->is_card && v->card == card_I; }

// The index of the card with exactly this name; throws Failure
// "unknown card: %s".
int find_card(std::string_view name);

// The card functions (combinator_cards.cc, vitality_cards.cc).
ValueRef succ_card(Game&, Value* const*, Value* n);
ValueRef dbl_card(Game&, Value* const*, Value* n);
ValueRef get_card(Game&, Value* const*, Value* i);
ValueRef put_card(Game&, Value* const*, Value* x);
ValueRef S_card(Game&, Value* const* fg, Value* x);
ValueRef K_card(Game&, Value* const* x, Value* y);
ValueRef I_card(Game&, Value* const*, Value* x);
ValueRef copy_card(Game&, Value* const*, Value* i);
ValueRef inc_card(Game&, Value* const*, Value* i);
ValueRef dec_card(Game&, Value* const*, Value* i);
ValueRef attack_card(Game&, Value* const* ij, Value* n);
ValueRef help_card(Game&, Value* const* ij, Value* n);
ValueRef revive_card(Game&, Value* const*, Value* i);
ValueRef zombie_card(Game&, Value* const* i, Value* x);

}  // namespace slotduel
