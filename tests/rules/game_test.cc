// A game owns its board, engine state and Values: two games share nothing,
// a game can be moved whole, and it tells which slots a step changed.
#include "rules/game.h"

#include <gtest/gtest.h>

#include <utility>

#include "rules/printed.h"
#include "rules/rules_support.h"

namespace slotduel {
namespace {

TEST(Games, ShareNothing) {
  Game a, b;
  for (int i = 0; i < card_count; ++i) EXPECT_NE(a.card(i), b.card(i)) << i;
  ValueRef x = test::value_of(a, "S(K(succ))(dbl)");
  a.board[0][1].field = x;
  EXPECT_EQ(a.values().live(), 2u);  // K(succ), and S's partial with both arguments
  EXPECT_EQ(b.values().live(), 0u);
  // Applying cards in one game leaves the other's cards and board alone.
  const std::uint32_t b_refs = b.identity()->refs;
  ValueRef result = do_app(a, 0, false, x.get(), a.values().make_number(20).get());
  EXPECT_EQ(printed(result.get()), "41");
  EXPECT_EQ(b.identity()->refs, b_refs);
  EXPECT_EQ(b.board[0][1].field.get(), b.identity());
}

TEST(Games, MoveWithTheirValues) {
  Game a;
  a.board[0][7].field = test::value_of(a, "K(attack(3))");
  a.board[1][2].vitality = 0;
  Game b = std::move(a);
  EXPECT_EQ(printed(b.board[0][7].field.get()), "K(attack(3))");
  EXPECT_EQ(b.board[1][2].vitality, 0);
  EXPECT_EQ(b.values().live(), 3u);

  Game c;
  c.board[0][0].field = test::value_of(c, "S(I)");
  c = std::move(b);  // c's own Values go back to its old pool first
  EXPECT_EQ(printed(c.board[0][7].field.get()), "K(attack(3))");
  EXPECT_TRUE(is_identity(c.board[0][0].field.get()));
  EXPECT_EQ(c.values().live(), 3u);
}

// Only slots whose vitality or field ended up different are changes, by
// player and slot; a slot put back as it was is not.
TEST(Games, ChangesAreTheTouchedSlotsThatDiffer) {
  Game game;
  Slot& back = game.board[1][9];
  Slot& hit = game.board[1][3];
  Slot& field = game.board[0][200];
  game.touch(back);
  back.vitality = 5;
  back.vitality = initial_vitality;
  game.touch(hit);
  hit.vitality = 4;
  game.touch(hit);
  hit.vitality = 3;
  game.touch(field);
  field.field = game.values().make_number(8);
  std::vector<SlotChange> changes = game.take_changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].player, 0);
  EXPECT_EQ(changes[0].slot, 200);
  EXPECT_EQ(printed(changes[0].field.get()), "8");
  EXPECT_EQ(changes[1].player, 1);
  EXPECT_EQ(changes[1].slot, 3);
  EXPECT_EQ(changes[1].vitality, 3);
  EXPECT_TRUE(game.take_changes().empty());
}

}  // namespace
}  // namespace slotduel
