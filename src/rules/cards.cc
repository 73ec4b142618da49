/*
 * Holds the card table and the lookups between a card's name and its index. card_name and
 * find_card throw on a miss, while card_number returns -1.
 */
#include "rules/cards.h"

#include <stdexcept>
#include <string>

#include "common/failure.h"

namespace slotduel {

// The position is the card's index, so the order must match CardIndex: S stands at 5. app compares
// the arity with the arguments gathered so far to decide when to call the function.
const std::array<CardSpec, card_count> card_specs = {{
    {"zero", 0, nullptr},
    {"succ", 1, succ_card},
    {"dbl", 1, dbl_card},
    {"get", 1, get_card},
    {"put", 1, put_card},
    {"S", 3, S_card},
    {"K", 2, K_card},
    {"I", 1, I_card},
    {"inc", 1, inc_card},
    {"dec", 1, dec_card},
    {"attack", 3, attack_card},
    {"help", 3, help_card},
    {"copy", 1, copy_card},
    {"revive", 1, revive_card},
    {"zombie", 2, zombie_card},
}};

int card_number(std::string_view name) {
  for (int i = 0; i < card_count; ++i)
    if (card_specs[static_cast<std::size_t>(i)].name == name) return i;
  return -1;
}

std::string_view card_name(int card) {
  if (card < 0 || card >= card_count) throw std::out_of_range("no such card");
  return card_specs[static_cast<std::size_t>(card)].name;
}

int find_card(std::string_view name) {
  int card = card_number(name);
  if (card < 0) throw failure("unknown card: " + std::string(name));
  return card;
}

}  // namespace slotduel
