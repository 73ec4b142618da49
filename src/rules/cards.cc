#include "rules/cards.h"

#include <string>

#include "common/failure.h"

namespace slotduel {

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

int find_card(std::string_view name) {
  for (int i = card_count - 1; i >= 0; --i)
    if (card_specs[static_cast<std::size_t>(i)].name == name) return i;
  throw failure("unknown card: " + std::string(name));
}

}  // namespace slotduel
