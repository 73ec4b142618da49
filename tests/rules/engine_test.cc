// The one application operation and its budget, and do_app, which starts every
// evaluation and turns a failed one into the typed Failure.
#include <gtest/gtest.h>

#include "rules/app.h"
#include "rules/rules_support.h"
#include "support.h"

namespace slotduel {
namespace {

class Application : public FreshGame {};

// A number is never applied, and the budget is not even looked at: Native.Error
// wins over an exhausted budget.
TEST_F(Application, ApplyingANumberFailsBeforeTheBudget) {
  for (const char* number : {"zero", "0", "65535"}) {
    for (int budget : {app_limit, 1, 0}) {
      SCOPED_TRACE(::testing::Message() << number << " with budget " << budget);
      ValueRef f = test::value_of(game, number);
      engine.apps_left = budget;
      engine.fault = Fault::none;
      EXPECT_FALSE(app(game, f.get(), identity()));
      EXPECT_EQ(engine.fault, Fault::error);
      EXPECT_EQ(engine.apps_left, budget);
    }
  }
}

TEST_F(Application, TheThousandAndFirstApplicationFails) {
  engine.apps_left = app_limit;
  for (int i = 1; i <= app_limit; ++i) ASSERT_EQ(app(game, identity(), card(card_zero)).get(), card(card_zero)) << i;
  EXPECT_EQ(engine.apps_left, 0);
  EXPECT_EQ(engine.fault, Fault::none);
  EXPECT_FALSE(app(game, identity(), card(card_zero)));
  EXPECT_EQ(engine.fault, Fault::app_limit_exceeded);
  EXPECT_EQ(engine.apps_left, 0);
}

// S(K)(K) applied to zero needs exactly four applications: itself, K zero
// twice, and K(zero) applied to K(zero).
TEST_F(Application, BudgetCutsAnEvaluationAtTheExactApplication) {
  struct Case {
    int budget;
    bool succeeds;
  };
  ValueRef skk = test::value_of(game, "S(K)(K)");
  for (Case c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{5, true}}) {
    SCOPED_TRACE(c.budget);
    engine.apps_left = c.budget;
    engine.fault = Fault::none;
    ValueRef result = app(game, skk.get(), card(card_zero));
    if (c.succeeds) {
      EXPECT_EQ(result.get(), card(card_zero));
      EXPECT_EQ(engine.apps_left, c.budget - 4);
      EXPECT_EQ(engine.fault, Fault::none);
    } else {
      EXPECT_FALSE(result);
      EXPECT_EQ(engine.apps_left, 0);
      EXPECT_EQ(engine.fault, Fault::app_limit_exceeded);
    }
  }
}

// app leaves the proponent and the mode alone; do_app sets both and a fresh
// budget, and they keep their values after the evaluation, failed or not.
TEST_F(Application, DoAppSetsTheEngineState) {
  engine.proponent = 0;
  engine.zombie_mode = false;
  engine.apps_left = 3;
  ValueRef ok = do_app(game, 1, true, identity(), card(card_zero));
  EXPECT_EQ(ok.get(), card(card_zero));
  EXPECT_EQ(engine.proponent, 1);
  EXPECT_TRUE(engine.zombie_mode);
  EXPECT_EQ(engine.apps_left, app_limit - 1);

  engine.apps_left = 0;
  EXPECT_FALSE(do_app(game, 0, false, card(card_zero), identity()));
  EXPECT_EQ(engine.proponent, 0);
  EXPECT_FALSE(engine.zombie_mode);
  EXPECT_EQ(engine.apps_left, app_limit);
  EXPECT_EQ(take_fault(game).kind, FailureKind::native_error);
  EXPECT_EQ(engine.fault, Fault::none);
}

// Each fault reaches the referee as its typed Failure, however deep inside
// the evaluation it was detected.
TEST_F(Application, FailedEvaluationGivesTheTypedFailure) {
  struct Case {
    const char* f;
    const char* x;
    FailureKind kind;
    const char* text;
  };
  const Case cases[] = {
      {"zero", "I", FailureKind::native_error, ""},
      {"S(K(succ))(K(I))", "zero", FailureKind::native_error, ""},
      {"S(I)(I)", "S(I)(I)", FailureKind::app_limit_exceeded, ""},
      {"get", "256", FailureKind::invalid_argument, "index out of bounds"},
      {"S(K(copy))(K(300))", "I", FailureKind::invalid_argument, "index out of bounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " applied to " + c.x);
    ValueRef f = test::value_of(game, c.f), x = test::value_of(game, c.x);
    ASSERT_FALSE(do_app(game, 0, false, f.get(), x.get()));
    Failure failure = take_fault(game);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.text, c.text);
    EXPECT_EQ(engine.fault, Fault::none);
  }
}

}  // namespace
}  // namespace slotduel
