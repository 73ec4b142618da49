#include <gtest/gtest.h>

#include "rules/rules_support.h"
#include "support.h"

namespace slotduel {
namespace {

class NewBoard : public FreshGame {};

TEST_F(NewBoard, ResetGivesEverySlotVitality10000AndI) {
  board[0][0] = Slot{0, make_number(3)};
  board[1][255] = Slot{-1, test::value_of(game, "K(zero)")};
  board[1][128].vitality = 65535;
  const Slot* first = &board[0][0];
  reset_board();
  EXPECT_EQ(&board[0][0], first);
  for (int p = 0; p < 2; ++p)
    for (const Slot& s : board[static_cast<std::size_t>(p)]) {
      EXPECT_EQ(s.vitality, initial_vitality);
      EXPECT_TRUE(is_identity(s.field.get()));
      EXPECT_EQ(printed(s.field.get()), "I");
    }
}

}  // namespace
}  // namespace slotduel
