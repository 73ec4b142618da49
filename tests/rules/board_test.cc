#include <gtest/gtest.h>

#include "rules/game.h"
#include "rules/printed.h"

namespace slotduel {
namespace {

TEST(NewBoard, EverySlotHasVitality10000AndTheGamesI) {
  Game game;
  for (int p = 0; p < 2; ++p)
    for (const Slot& s : game.board[static_cast<std::size_t>(p)]) {
      EXPECT_EQ(s.vitality, initial_vitality);
      EXPECT_EQ(s.field.get(), game.identity());
      EXPECT_EQ(printed(s.field.get()), "I");
    }
  // The built-in cards are not counted as live.
  EXPECT_EQ(game.values().live(), 0u);
}

}  // namespace
}  // namespace slotduel
