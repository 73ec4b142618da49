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

namespace {

// The table holds one reference to each card for the whole run, so a card
// never goes back to the pool.
std::array<Value, card_count> make_card_values() {
  std::array<Value, card_count> values{};
  for (int i = 0; i < card_count; ++i) {
    Value& v = values[static_cast<std::size_t>(i)];
    v.refs = 1;
    v.kind = i == card_zero ? ValueKind::number : ValueKind::function;
    v.card = static_cast<std::uint8_t>(i);
    v.argc = 0;
    v.is_card = true;
    v.printed_length = static_cast<std::uint32_t>(card_specs[static_cast<std::size_t>(i)].name.size());
    v.number = 0;
  }
  return values;
}

std::array<Value, card_count>& card_values() {
  static std::array<Value, card_count> values = make_card_values();
  return values;
}

}  // namespace

Value* card(int index) { return &card_values()[static_cast<std::size_t>(index)]; }

Value* find(std::string_view name) {
  for (int i = card_count - 1; i >= 0; --i)
    if (card_specs[static_cast<std::size_t>(i)].name == name) return card(i);
  throw failure("unknown card: " + std::string(name));
}

}  // namespace slotduel
