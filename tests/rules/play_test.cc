// A turn without input or output: the zombie phase, then the move, and the
// record of both.
#include "rules/play.h"

#include <gtest/gtest.h>

#include "rules/printed.h"
#include "rules/rules_support.h"

namespace slotduel {
namespace {

const Move inc_from_slot_5{1, card_inc, 5};

TEST(PlayTurn, ZombiePhaseThenMoveWithWhatEachChanged) {
  Game game;
  // Slot 3 is a zombie that runs dec on the number 0 (reversed: the
  // opponent's slot 255 gains 1); slot 5 holds zero, so inc applied to it
  // raises slot 0.
  game.board[0][3] = {-1, test::value_of(game, "S(K(dec))(K(zero))")};
  game.board[0][5].field = test::value_of(game, "zero");
  TurnOutcome outcome = play_turn(game, 0, inc_from_slot_5);

  ASSERT_EQ(outcome.zombies.size(), 1u);
  EXPECT_EQ(outcome.zombies[0].slot, 3);
  EXPECT_EQ(printed(outcome.zombies[0].field.get()), "S(K(dec))(K(zero))");
  EXPECT_FALSE(outcome.zombies[0].failure);
  ASSERT_EQ(outcome.zombie_changes.size(), 2u);
  EXPECT_EQ(outcome.zombie_changes[0].slot, 3);
  EXPECT_EQ(outcome.zombie_changes[0].vitality, 0);
  EXPECT_TRUE(is_identity(outcome.zombie_changes[0].field.get()));
  EXPECT_EQ(outcome.zombie_changes[1].player, 1);
  EXPECT_EQ(outcome.zombie_changes[1].vitality, initial_vitality + 1);

  EXPECT_EQ(outcome.move, inc_from_slot_5);
  EXPECT_FALSE(outcome.failure);
  ASSERT_EQ(outcome.changes.size(), 2u);
  EXPECT_EQ(outcome.changes[0].slot, 0);
  EXPECT_EQ(outcome.changes[0].vitality, initial_vitality + 1);
  EXPECT_EQ(outcome.changes[1].slot, 5);
  EXPECT_TRUE(is_identity(outcome.changes[1].field.get()));
}

TEST(PlayTurn, FailedMoveIsRepairedAndKeepsItsEffects) {
  struct Case {
    const char* what;
    int vitality;      // of the acting slot 5
    const char* field;  // of the acting slot 5
    FailureKind failure;
    const char* after;  // the acting slot's field afterwards
  };
  const Case cases[] = {
      {"a dead slot cannot act", 0, "zero", FailureKind::native_error, "I"},
      {"a zombie is not reset", -1, "zero", FailureKind::native_error, "zero"},
      {"inc of a function", 10000, "K", FailureKind::native_error, "I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game game;
    game.board[0][5] = {c.vitality, test::value_of(game, c.field)};
    TurnOutcome outcome;
    apply_move(game, 0, inc_from_slot_5, outcome);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, c.failure);
    EXPECT_EQ(printed(game.board[0][5].field.get()), c.after);
  }
}

TEST(PlayTurn, InvalidMovePlaysNothing) {
  const Move invalid[] = {{3, card_I, 0}, {1, card_count, 0}, {2, card_I, 256}, {1, card_I, -1}};
  for (const Move& move : invalid) {
    Game game;
    game.board[0][0] = {-1, test::value_of(game, "I")};
    EXPECT_THROW(play_turn(game, 0, move), Failure);
    EXPECT_EQ(game.board[0][0].vitality, -1);  // not even the zombie phase ran
  }
  Game game;
  EXPECT_THROW(play_turn(game, 2, {1, card_I, 0}), Failure);
}

TEST(MoveText, BothKinds) {
  EXPECT_EQ(move_text({1, card_attack, 7}), "1\nattack\n7\n");
  EXPECT_EQ(move_text({2, card_zero, 255}), "2\n255\nzero\n");
}

}  // namespace
}  // namespace slotduel
