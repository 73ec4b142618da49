// The turn in-process: what it returns, what silent and print-fields leave
// out, and the zombie phase. Whole console turns as the user sees them are in
// the transcripts (fixtures/console).
#include "referee/turn.h"

#include <gtest/gtest.h>

#include <deque>

#include "common/failure.h"
#include "common/pipe_support.h"
#include "common/settings.h"
#include "rules/cards.h"
#include "rules/printed.h"
#include "support.h"

namespace slotduel {
namespace {

using testing::Pipe;

// A line reader over fixed lines that ends like the console (End_of_file)
// and notes the read time budget it was called with.
struct Lines {
  std::deque<std::string> lines;
  std::vector<double> budgets;
  LineReader reader() {
    return [this](ReadBudget& budget) {
      budgets.push_back(budget.seconds_left);
      budget.seconds_left = 0.5;  // what a slow line would leave of it
      if (lines.empty()) throw end_of_file();
      std::string line = lines.front();
      lines.pop_front();
      return line;
    };
  }
};

// Notes what the turn tells its observer.
struct Watcher : MatchObserver {
  std::vector<std::string> heard;
  void before_move(int k, int p) override { heard.push_back("before " + std::to_string(k) + " " + std::to_string(p)); }
  void after_move(int k, const TurnOutcome& outcome) override {
    heard.push_back("after " + std::to_string(k) + " " + std::to_string(outcome.player) +
                    (outcome.move ? " " + move_text(*outcome.move) : " none"));
  }
};

class Turn : public FreshGame {
 protected:
  Pipe pipe;
  OutStream out{pipe.write_end};
  MatchObserver nobody;

  TurnOutcome play(int p, Lines& in, MatchObserver& observer) {
    return turn(game, p, 1, in.reader(), Log{out, settings.silent}, settings, observer);
  }
  TurnOutcome play(int p, Lines& in) { return play(p, in, nobody); }
  void zombie_phase(int p) {
    TurnOutcome outcome;
    run_zombie_phase(game, p, outcome);
  }

  ValueRef partial(Value* f, Value* x) { return make_partial(*f, x); }

  // S(K(dec))(K(zero)): applied to anything, it runs dec on the number 0.
  ValueRef dec_zero() {
    ValueRef k_dec = partial(card(card_K), card(card_dec));
    ValueRef k_zero = partial(card(card_K), card(card_zero));
    return partial(partial(card(card_S), k_dec.get()).get(), k_zero.get());
  }

  // I(...(I(dec_zero(I)))), `depth` levels of S(K(I)) around dec_zero: applied
  // to I it costs 4 + 3 × depth applications, the dec coming last but `depth`.
  ValueRef costly_dec_zero(int depth) {
    ValueRef v = dec_zero();
    ValueRef k_i = partial(card(card_K), card(card_I));
    for (int i = 0; i < depth; ++i) v = partial(partial(card(card_S), k_i.get()).get(), v.get());
    return v;
  }
};

std::string text_of(const TurnOutcome& outcome) {
  return outcome.move ? move_text(*outcome.move) : "0\n";
}

TEST_F(Turn, ReturnsTheMoveOrNoMove) {
  struct Case {
    std::deque<std::string> lines;
    std::string result;  // the move text, or "0\n" for no move
  };
  const std::vector<Case> cases = {
      {{"2", "0", "zero"}, "2\n0\nzero\n"},
      {{"1", "K", "0xff"}, "1\nK\n255\n"},
      {{"0b1", "I", "-0"}, "1\nI\n0\n"},
      {{"0x2", "0o10", "I"}, "2\n8\nI\n"},
      // A failed evaluation is still a move.
      {{"2", "1", "I"}, "2\n1\nI\n"},
      {{"3"}, "0\n"},
      {{"1", "Zero"}, "0\n"},
      {{"1", "I", "256"}, "0\n"},
      {{"2", "-1"}, "0\n"},
      {{}, "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.lines.begin(), c.lines.end())));
    reset_board();
    board[0][1].vitality = 0;
    Lines in{c.lines, {}};
    settings.turn_time_limit = 7.0;
    EXPECT_EQ(text_of(play(0, in)), c.result);
    // The move's first line was read with a fresh budget, the others with
    // what the lines before left of it.
    ASSERT_FALSE(in.budgets.empty());
    EXPECT_EQ(in.budgets[0], 7.0);
    for (std::size_t i = 1; i < in.budgets.size(); ++i) EXPECT_EQ(in.budgets[i], 0.5);
  }
}

TEST_F(Turn, FailedEvaluationResetsTheSlotAndKeepsItsEffects) {
  // S(dec_zero)(zero) applied to I: dec_zero(I) hits the opponent's slot 255,
  // then zero, a number, is applied and fails.
  board[0][5].field = partial(partial(card(card_S), dec_zero().get()).get(), card(card_zero));
  Lines in{{"2", "5", "I"}, {}};
  TurnOutcome outcome = play(0, in);
  EXPECT_EQ(text_of(outcome), "2\n5\nI\n");
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, FailureKind::native_error);
  EXPECT_EQ(board[1][255].vitality, initial_vitality - 1);
  EXPECT_TRUE(is_identity(board[0][5].field.get()));
  const std::string out = pipe.take();
  EXPECT_NE(out.find("player 0 applied slot 5 to card I\nException: Native.Error\nslot 5 reset to I\n"),
            std::string::npos)
      << out;
}

TEST_F(Turn, SilentPrintsNothingYetRunsZombiesAndTheMove) {
  settings.silent = true;
  ValueRef zombie = dec_zero();
  board[0][3] = {-1, zombie};
  // A field whose printed form has never been asked for.
  ValueRef listed = partial(card(card_K), card(card_succ));
  board[0][9].field = listed;
  board[0][1].field = ValueRef::share(card(card_zero));
  Lines in{{"1", "inc", "1"}, {}};

  EXPECT_EQ(text_of(play(0, in)), "1\ninc\n1\n");

  EXPECT_EQ(pipe.take(), "");
  // The zombie ran (dec reversed on the opponent's slot 255) and is dead now.
  EXPECT_EQ(board[1][255].vitality, initial_vitality + 1);
  EXPECT_EQ(board[0][3].vitality, 0);
  EXPECT_TRUE(is_identity(board[0][3].field.get()));
  // The move was evaluated: inc(zero) raised slot 0.
  EXPECT_EQ(board[0][0].vitality, initial_vitality + 1);
  EXPECT_TRUE(is_identity(board[0][1].field.get()));
  // No printed form was computed for the listing or the zombie line.
  EXPECT_EQ(listed->printed_length, 0u);
  EXPECT_EQ(zombie->printed_length, 0u);
}

TEST_F(Turn, ZombiePhaseRunsInSlotOrderEachWithItsOwnBudget) {
  settings.print_fields = false;
  // 604 applications each: together they would exceed one budget of 1000.
  ValueRef costly = costly_dec_zero(200);
  board[1][7] = {-1, costly};
  board[1][3] = {-1, costly};
  board[1][5] = {-1, make_number(5)};
  board[0][9] = {-1, make_number(5)};  // the other player's zombies wait

  Lines none{{"x"}, {}};
  TurnOutcome outcome = play(1, none);

  EXPECT_NE(pipe.take().find("(slots {10000,_} are omitted)\n"
                             "applying zombie slot 3={-1,_} to I\n"
                             "applying zombie slot 5={-1,_} to I\n"
                             "Exception: Native.Error\n"
                             "applying zombie slot 7={-1,_} to I\n"
                             "(1) apply card to slot, or (2) apply slot to card?\n"),
            std::string::npos);
  ASSERT_EQ(outcome.zombies.size(), 3u);
  EXPECT_EQ(outcome.zombies[1].slot, 5);
  EXPECT_FALSE(outcome.zombies[0].failure);
  EXPECT_EQ(outcome.zombies[1].failure->kind, FailureKind::native_error);
  EXPECT_FALSE(outcome.zombies[2].failure);
  // Both ran to the end as player 1, with dec reversed: player 0's slot 255
  // went up twice.
  EXPECT_EQ(board[0][255].vitality, initial_vitality + 2);
  for (int i : {3, 5, 7}) {
    EXPECT_EQ(board[1][i].vitality, 0) << i;
    EXPECT_TRUE(is_identity(board[1][i].field.get())) << i;
  }
  EXPECT_EQ(board[0][9].vitality, -1);
  EXPECT_EQ(costly->printed_length, 0u);
}

TEST_F(Turn, ZombieOverItsBudgetFailsAfterItsEffect) {
  // 4 + 3 × 333 = 1003 applications; the dec is the 670th, so it happens
  // before the 1001st fails.
  ValueRef costly = costly_dec_zero(333);
  board[0][0] = {-1, costly};
  const std::string form = printed(costly.get());
  Lines none{{"x"}, {}};
  play(0, none);
  EXPECT_NE(pipe.take().find("applying zombie slot 0={-1," + form + "} to I\nException: Native.AppLimitExceeded\n"),
            std::string::npos);
  EXPECT_EQ(board[1][255].vitality, initial_vitality + 1);
  EXPECT_EQ(board[0][0].vitality, 0);
  EXPECT_TRUE(is_identity(board[0][0].field.get()));
}

TEST_F(Turn, VitalityBelowMinusOneIsAnInternalError) {
  board[0][4].vitality = -2;
  try {
    zombie_phase(0);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind, FailureKind::assert_failure);
  }
}

}  // namespace
}  // namespace slotduel
