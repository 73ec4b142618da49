// Values are shared, never copied, and every pooled Value goes back to the
// pool when its last holder lets go, however deep the nesting.
#include <gtest/gtest.h>

#include <cstdint>

#include "rules/rules_support.h"
#include "support.h"

namespace slotduel {
namespace {

class Values : public FreshGame {};

// Every card that hands back an existing Value hands back that Value itself.
TEST_F(Values, ResultsAreSharedNotCopied) {
  ValueRef mine = test::value_of(game, "S(K)(dbl)");
  ValueRef theirs = test::value_of(game, "help(1)(2)");
  ValueRef number = test::value_of(game, "300");
  board[0][4].field = mine;
  board[1][4].field = theirs;
  const std::uint32_t mine_refs = mine->refs;

  struct Case {
    const char* what;
    Value* f;
    Value* x;
    Value* expected;
  };
  ValueRef k_number = make_partial(*card(card_K), number.get());
  ValueRef four = make_number(4);
  const Case cases[] = {
      {"get", card(card_get), four.get(), mine.get()},
      {"copy", card(card_copy), four.get(), theirs.get()},
      {"K", k_number.get(), card(card_zero), number.get()},
      {"I", identity(), number.get(), number.get()},
      {"put", card(card_put), number.get(), identity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueRef got = do_app(game, 0, false, c.f, c.x);
    EXPECT_EQ(got.get(), c.expected);
  }
  EXPECT_EQ(mine->refs, mine_refs);

  // A partial application records its arguments themselves.
  ValueRef s_mine = do_app(game, 0, false, card(card_S), mine.get());
  ValueRef s_mine_number = do_app(game, 0, false, s_mine.get(), number.get());
  EXPECT_EQ(s_mine_number->args[0], mine.get());
  EXPECT_EQ(s_mine_number->args[1], number.get());

  // zombie stores its argument itself in the target's field.
  board[1][250].vitality = 0;
  ValueRef zombie_5 = make_partial(*card(card_zombie), make_number(5).get());
  do_app(game, 0, false, zombie_5.get(), mine.get());
  EXPECT_EQ(board[1][250].field.get(), mine.get());
}

// Whatever a game builds, failed evaluations included, goes back to the pool
// once the board lets go of it.
TEST_F(Values, PoolEmptiesAfterTheGameIsReset) {
  const std::uint64_t start = game.values().live();
  struct Move {
    int player;
    const char* f;
    const char* x;
    int slot;  // where the result is kept
  };
  const Move moves[] = {
      {0, "S(K(succ))(dbl)", "20", 1},
      {0, "S", "K(zero)", 2},
      {1, "attack(zero)", "7", 3},
      {1, "help(3)(4)", "K", 5},                            // fails
      {0, "S(K)(S(I)(I))", "S(K)(S(I)(I))", 6},             // holds K(x) at every level, then fails
      {0, "zombie(0)", "S(attack(1))(S(I)(I))", 7},          // plants a field in player 1's slot 255
  };
  board[1][255].vitality = 0;
  for (const Move& m : moves) {
    SCOPED_TRACE(m.f);
    ValueRef f = test::value_of(game, m.f), x = test::value_of(game, m.x);
    test::Outcome got = test::evaluate(game, m.player, false, f.get(), x.get());
    board[static_cast<std::size_t>(m.player)][static_cast<std::size_t>(m.slot)].field =
        got.value ? got.value : ValueRef::share(identity());
  }
  EXPECT_GT(game.values().live(), start);
  reset_board();
  EXPECT_EQ(game.values().live(), start);
}

// A failure at the 1001st application, with a new Value held at each of
// about 200 levels, leaks none of them.
TEST_F(Values, FailedEvaluationReleasesWhatItBuilt) {
  ValueRef loop = test::value_of(game, "S(K)(S(I)(I))");
  const std::uint64_t start = game.values().live();
  test::Outcome got = test::evaluate(game, 0, false, loop.get(), loop.get());
  EXPECT_EQ(got.text, test::limit_text);
  EXPECT_EQ(game.values().live(), start);
  EXPECT_EQ(loop->refs, 1u);
}

// A recorded argument outlives its other holders and goes with its last one.
TEST_F(Values, ArgumentsLiveAsLongAsTheirHolders) {
  const std::uint64_t start = game.values().live();
  ValueRef n = make_number(9);
  ValueRef k_n = make_partial(*card(card_K), n.get());
  ValueRef s_k_n = make_partial(*card(card_S), k_n.get());
  EXPECT_EQ(game.values().live(), start + 3);
  n = ValueRef();
  k_n = ValueRef();
  EXPECT_EQ(game.values().live(), start + 3);
  EXPECT_EQ(printed(s_k_n.get()), "S(K(9))");
  s_k_n = ValueRef();
  EXPECT_EQ(game.values().live(), start);
}

// A million-level chain, as a long match can leave in a field, is released
// without recursing through its depth; so is one shared by two fields.
TEST_F(Values, MillionLevelChainIsReleased) {
  const std::uint64_t start = game.values().live();
  ValueRef chain = ValueRef::share(card(card_zero));
  for (int i = 0; i < 1000000; ++i) chain = make_partial(*card(card_K), chain.get());
  EXPECT_EQ(game.values().live(), start + 1000000);
  board[0][0].field = chain;
  board[1][0].field = chain;
  chain = ValueRef();
  board[0][0].field = ValueRef::share(identity());
  EXPECT_EQ(game.values().live(), start + 1000000);
  reset_board();
  EXPECT_EQ(game.values().live(), start);
}

}  // namespace
}  // namespace slotduel
