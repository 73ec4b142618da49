// The card table and the lookup of a card by its name.
#include <gtest/gtest.h>

#include <string>

#include "rules/rules_support.h"
#include "support.h"

namespace slotduel {
namespace {

class Cards : public FreshGame {};

// The order is fixed by the rules: the referee and players rely on the names,
// the table on the indices.
TEST_F(Cards, TableOrderNamesAndArities) {
  struct Entry {
    const char* name;
    int arity;
  };
  const Entry expected[card_count] = {
      {"zero", 0}, {"succ", 1},   {"dbl", 1},  {"get", 1},  {"put", 1},    {"S", 3},      {"K", 2},      {"I", 1},
      {"inc", 1},  {"dec", 1},    {"attack", 3}, {"help", 3}, {"copy", 1}, {"revive", 1}, {"zombie", 2},
  };
  for (int i = 0; i < card_count; ++i) {
    SCOPED_TRACE(expected[i].name);
    const CardSpec& spec = card_specs[static_cast<std::size_t>(i)];
    EXPECT_EQ(spec.name, expected[i].name);
    EXPECT_EQ(spec.arity, expected[i].arity);
    EXPECT_EQ(game.find(expected[i].name), card(i));
    EXPECT_EQ(printed(card(i)), expected[i].name);
    EXPECT_EQ(card(i)->kind, i == card_zero ? ValueKind::number : ValueKind::function);
  }
  EXPECT_EQ(identity(), card(card_I));
  EXPECT_TRUE(is_identity(game.find("I")));
}

// Only the exact name matches: no case folding, no trimming, no prefix.
TEST_F(Cards, FindUnknownNames) {
  for (const char* name : {"Zero", "ZERO", "s", "i", "zero ", " zero", "zer", "zeroo", "", "zero\n", "attack(0)"}) {
    SCOPED_TRACE(name);
    try {
      game.find(name);
      ADD_FAILURE() << "found";
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind, FailureKind::failure);
      EXPECT_EQ(f.text, std::string("unknown card: ") + name);
    }
  }
}

}  // namespace
}  // namespace slotduel
