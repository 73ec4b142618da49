// inc, dec, attack, help, revive and zombie, each evaluated as an action
// through do_app, in normal and in zombie mode. Every case also checks that no
// slot outside the ones it names has changed.
#include <gtest/gtest.h>

#include "rules/rules_support.h"
#include "support.h"

namespace slotduel {
namespace {

using test::CardCase;
using test::native_error_text;
using test::out_of_bounds_text;

// Pins down how six cards change slots, with a table of cases in most tests. run_case takes one
// row, sets up its `before` slots on a Game it creates itself, evaluates `f` applied to `x`, then
// compares the outcome text, the slots in `after` and finally the remaining slots with their
// initial state. Rows therefore share no state, and the game this fixture inherits is not the one
// they play on. Repeat a slot from `before` in `after`: one named in `before` alone is compared
// with nothing.
class VitalityCards : public FreshGame {};

// The index is used as it stands, on the proponent's own side. A live slot gains 1 up to 65535, or
// loses 1 in zombie mode. Vitality 0 stays 0 in both modes, so inc cannot bring a slot back to
// life.
TEST_F(VitalityCards, Inc) {
  // C++ wants designated initializers in declaration order, so `.before` comes ahead of `.after`
  // and `.zombie` follows both. The default `outcome` "I" is what a successful inc returns. The
  // two failing rows list no slots, so both players' slots must all still be at 10000 with field
  // I.
  const std::vector<CardCase> cases = {
      {.what = "raises the proponent's own slot", .f = "inc", .x = "7", .after = {{0, 7, 10001}}},
      {.what = "player 1's own slot", .f = "inc", .x = "7", .after = {{1, 7, 10001}}, .proponent = 1},
      {.what = "stops at 65535", .f = "inc", .x = "zero", .before = {{0, 0, 65535}}, .after = {{0, 0, 65535}}},
      {.what = "leaves a dead slot", .f = "inc", .x = "zero", .before = {{0, 0, 0}}, .after = {{0, 0, 0}}},
      {.what = "leaves a zombie", .f = "inc", .x = "zero", .before = {{0, 0, -1}}, .after = {{0, 0, -1}}},
      {.what = "slot 256", .f = "inc", .x = "256", .outcome = out_of_bounds_text},
      {.what = "a function", .f = "inc", .x = "K", .outcome = native_error_text},
      {.what = "zombie: lowers", .f = "inc", .x = "7", .after = {{0, 7, 9999}}, .zombie = true},
      {.what = "zombie: kills a slot at 1", .f = "inc", .x = "7", .before = {{0, 7, 1}}, .after = {{0, 7, 0}},
       .zombie = true},
      {.what = "zombie: leaves a dead slot", .f = "inc", .x = "7", .before = {{0, 7, 0}}, .after = {{0, 7, 0}},
       .zombie = true},
      {.what = "zombie: from 65535", .f = "inc", .x = "7", .before = {{0, 7, 65535}},
       .after = {{0, 7, 65534}}, .zombie = true},
  };
  // The checks in run_case are EXPECT macros, so a failing row is reported under its `what` and
  // the loop goes on. An exception from value_of, say for a missing parenthesis in `f`, ends the
  // whole test instead.
  for (const CardCase& c : cases) test::run_case(c);
}

// Unlike inc, dec works on the other player's side and counts slots from the far end: x picks slot
// 255 - x, so 3 gives 252 and 10 gives 245.
TEST_F(VitalityCards, Dec) {
  // 256 must fail rather than wrap: cut to 8 bits it would become 0 and hit slot 255. "zero" is
  // the card and "255" a number Value, and both must be accepted as an index.
  const std::vector<CardCase> cases = {
      {.what = "0 hits the opponent's slot 255", .f = "dec", .x = "zero", .after = {{1, 255, 9999}}},
      {.what = "255 hits the opponent's slot 0", .f = "dec", .x = "255", .after = {{1, 0, 9999}}},
      {.what = "player 1 hits player 0", .f = "dec", .x = "3", .after = {{0, 252, 9999}}, .proponent = 1},
      {.what = "kills a slot at 1", .f = "dec", .x = "10", .before = {{1, 245, 1}}, .after = {{1, 245, 0}}},
      {.what = "leaves a dead slot", .f = "dec", .x = "10", .before = {{1, 245, 0}}, .after = {{1, 245, 0}}},
      {.what = "leaves a zombie", .f = "dec", .x = "10", .before = {{1, 245, -1}}, .after = {{1, 245, -1}}},
      {.what = "256 is out of range, not wrapped", .f = "dec", .x = "256", .outcome = out_of_bounds_text},
      {.what = "a function", .f = "dec", .x = "I", .outcome = native_error_text},
      {.what = "zombie: raises", .f = "dec", .x = "zero", .after = {{1, 255, 10001}}, .zombie = true},
      {.what = "zombie: stops at 65535", .f = "dec", .x = "zero", .before = {{1, 255, 65535}},
       .after = {{1, 255, 65535}}, .zombie = true},
      {.what = "zombie: leaves a dead slot", .f = "dec", .x = "zero", .before = {{1, 255, 0}},
       .after = {{1, 255, 0}}, .zombie = true},
  };
  // These rows leave `apps` at -1, so the number of applications charged is not compared.
  for (const CardCase& c : cases) test::run_case(c);
}

// attack(i)(j) applied to n: the proponent's slot i pays n, then the
// opponent's slot 255 - j loses (9 n) div 10.
TEST_F(VitalityCards, Attack) {
  const std::vector<CardCase> cases = {
      {.what = "n = 0 changes nothing", .f = "attack(0)(0)", .x = "zero"},
      {.what = "n = 1: the target loses 0", .f = "attack(0)(0)", .x = "1", .after = {{0, 0, 9999}}},
      {.what = "n = 10", .f = "attack(0)(0)", .x = "10", .after = {{0, 0, 9990}, {1, 255, 9991}}},
      {.what = "n = 11", .f = "attack(0)(0)", .x = "11", .after = {{0, 0, 9989}, {1, 255, 9991}}},
      {.what = "n = 20", .f = "attack(0)(0)", .x = "20", .after = {{0, 0, 9980}, {1, 255, 9982}}},
      {.what = "i is the proponent's, j mirrored", .f = "attack(3)(10)", .x = "100",
       .after = {{0, 3, 9900}, {1, 245, 9910}}},
      {.what = "player 1 attacks player 0", .f = "attack(3)(10)", .x = "100",
       .after = {{1, 3, 9900}, {0, 245, 9910}}, .proponent = 1},
      {.what = "the whole vitality can be paid", .f = "attack(0)(0)", .x = "10000",
       .after = {{0, 0, 0}, {1, 255, 1000}}},
      {.what = "the target stops at 0", .f = "attack(0)(0)", .x = "100", .before = {{1, 255, 5}},
       .after = {{0, 0, 9900}, {1, 255, 0}}},
      {.what = "a dead target: the cost stays paid", .f = "attack(0)(0)", .x = "100",
       .before = {{1, 255, 0}}, .after = {{0, 0, 9900}, {1, 255, 0}}},
      {.what = "a zombie target is left alone", .f = "attack(0)(0)", .x = "100",
       .before = {{1, 255, -1}}, .after = {{0, 0, 9900}, {1, 255, -1}}},
      {.what = "a dead attacker can pay 0", .f = "attack(0)(0)", .x = "zero", .before = {{0, 0, 0}},
       .after = {{0, 0, 0}}},
      {.what = "a zombie attacker cannot pay 0", .f = "attack(0)(0)", .x = "zero",
       .outcome = native_error_text, .before = {{0, 0, -1}}, .after = {{0, 0, -1}}},
      {.what = "n above the vitality: nothing changes", .f = "attack(0)(0)", .x = "6",
       .outcome = native_error_text, .before = {{0, 0, 5}}, .after = {{0, 0, 5}}},
      // The steps in order: i, its slot, n, the payment, j, its slot.
      {.what = "i a function", .f = "attack(I)(0)", .x = "10", .outcome = native_error_text},
      {.what = "i out of range before n is read", .f = "attack(256)(0)", .x = "I",
       .outcome = out_of_bounds_text},
      {.what = "n a function before j is read", .f = "attack(0)(256)", .x = "I",
       .outcome = native_error_text},
      {.what = "j a function: after paying", .f = "attack(0)(I)", .x = "100", .outcome = native_error_text,
       .after = {{0, 0, 9900}}},
      {.what = "j out of range: after paying", .f = "attack(0)(256)", .x = "100",
       .outcome = out_of_bounds_text, .after = {{0, 0, 9900}}},
      {.what = "zombie: raises the target", .f = "attack(0)(0)", .x = "100",
       .after = {{0, 0, 9900}, {1, 255, 10090}}, .zombie = true},
      {.what = "zombie: the target stops at 65535", .f = "attack(0)(0)", .x = "100",
       .before = {{1, 255, 65530}}, .after = {{0, 0, 9900}, {1, 255, 65535}}, .zombie = true},
      {.what = "zombie: a dead target stays dead", .f = "attack(0)(0)", .x = "100",
       .before = {{1, 255, 0}}, .after = {{0, 0, 9900}, {1, 255, 0}}, .zombie = true},
      {.what = "zombie: the payment is still checked", .f = "attack(0)(0)", .x = "6",
       .outcome = native_error_text, .before = {{0, 0, 5}}, .after = {{0, 0, 5}}, .zombie = true},
  };
  // Outcome and slots are compared separately, so a row can expect an error and a changed slot
  // together. That is how the rows failing on j show that the payment is not undone.
  for (const CardCase& c : cases) test::run_case(c);
}

// help(i)(j) applied to n: the proponent's slot i pays n, then the
// proponent's own slot j gains (11 n) div 10.
TEST_F(VitalityCards, Help) {
  // Rounding shows at n = 9, where 99 div 10 = 9, against 11 at n = 10. When i = j the gain is
  // added to what the payment left: 10000 - 1000 + 1100 = 10100, or 10000 - 1000 - 1100 = 7900 in
  // zombie mode. Paying all 10000 leaves 0, and a dead slot gains nothing.
  const std::vector<CardCase> cases = {
      {.what = "n = 1", .f = "help(0)(1)", .x = "1", .after = {{0, 0, 9999}, {0, 1, 10001}}},
      {.what = "n = 9", .f = "help(0)(1)", .x = "9", .after = {{0, 0, 9991}, {0, 1, 10009}}},
      {.what = "n = 10", .f = "help(0)(1)", .x = "10", .after = {{0, 0, 9990}, {0, 1, 10011}}},
      {.what = "j is not mirrored", .f = "help(0)(5)", .x = "100", .after = {{0, 0, 9900}, {0, 5, 10110}}},
      {.what = "player 1 helps itself", .f = "help(0)(5)", .x = "100",
       .after = {{1, 0, 9900}, {1, 5, 10110}}, .proponent = 1},
      {.what = "the healed slot stops at 65535", .f = "help(0)(1)", .x = "1000", .before = {{0, 1, 65000}},
       .after = {{0, 0, 9000}, {0, 1, 65535}}},
      {.what = "i = j paying everything leaves it dead", .f = "help(0)(0)", .x = "10000",
       .after = {{0, 0, 0}}},
      {.what = "i = j heals what is left", .f = "help(0)(0)", .x = "1000", .after = {{0, 0, 10100}}},
      {.what = "a dead j: the cost stays paid", .f = "help(0)(1)", .x = "100", .before = {{0, 1, 0}},
       .after = {{0, 0, 9900}, {0, 1, 0}}},
      {.what = "n above the vitality: nothing changes", .f = "help(0)(1)", .x = "10001",
       .outcome = native_error_text},
      {.what = "j a function: after paying", .f = "help(0)(K)", .x = "100", .outcome = native_error_text,
       .after = {{0, 0, 9900}}},
      {.what = "j out of range: after paying", .f = "help(0)(256)", .x = "100",
       .outcome = out_of_bounds_text, .after = {{0, 0, 9900}}},
      {.what = "i out of range", .f = "help(256)(0)", .x = "100", .outcome = out_of_bounds_text},
      {.what = "n a function", .f = "help(0)(1)", .x = "zombie", .outcome = native_error_text},
      {.what = "zombie: lowers j", .f = "help(0)(1)", .x = "100", .after = {{0, 0, 9900}, {0, 1, 9890}},
       .zombie = true},
      {.what = "zombie: j stops at 0", .f = "help(0)(1)", .x = "100", .before = {{0, 1, 50}},
       .after = {{0, 0, 9900}, {0, 1, 0}}, .zombie = true},
      {.what = "zombie: i = j", .f = "help(0)(0)", .x = "1000", .after = {{0, 0, 7900}}, .zombie = true},
  };
  // `after` holds final states only, so an i = j row lists its slot once; a second entry for the
  // state between payment and gain would fail.
  for (const CardCase& c : cases) test::run_case(c);
}

// revive takes its index directly on the proponent's side and turns 0 or -1 into 1, in zombie mode
// too. zombie(i) mirrors the index onto the opponent's side, needs a slot that is not alive, and
// sets both its field and vitality -1.
TEST_F(VitalityCards, ReviveAndZombie) {
  // The optional fourth member is a field in printed form: set_up builds it, and expect_slots
  // compares it only when given. The row for zombie at a live slot repeats "dec" in `after` for
  // this reason; without it a replaced field would go unnoticed.
  const std::vector<CardCase> cases = {
      {.what = "revive leaves a live slot", .f = "revive", .x = "4", .before = {{0, 4, 2}},
       .after = {{0, 4, 2}}},
      {.what = "revive a dead slot", .f = "revive", .x = "4", .before = {{0, 4, 0}}, .after = {{0, 4, 1}}},
      {.what = "revive a zombie keeps its field", .f = "revive", .x = "4", .before = {{0, 4, -1, "K(dec)"}},
       .after = {{0, 4, 1, "K(dec)"}}},
      {.what = "revive in zombie mode", .f = "revive", .x = "4", .before = {{0, 4, 0}},
       .after = {{0, 4, 1}}, .zombie = true},
      {.what = "revive for player 1", .f = "revive", .x = "4", .before = {{1, 4, 0}, {0, 4, 0}},
       .after = {{1, 4, 1}, {0, 4, 0}}, .proponent = 1},
      {.what = "revive 256", .f = "revive", .x = "256", .outcome = out_of_bounds_text},
      {.what = "revive a function", .f = "revive", .x = "S", .outcome = native_error_text},
      {.what = "zombie 0 plants in the opponent's slot 255", .f = "zombie(0)", .x = "S(K(dec))(K(zero))",
       .before = {{1, 255, 0}}, .after = {{1, 255, -1, "S(K(dec))(K(zero))"}}},
      {.what = "zombie 255 plants in slot 0", .f = "zombie(255)", .x = "12", .before = {{1, 0, 0}},
       .after = {{1, 0, -1, "12"}}},
      {.what = "zombie by player 1", .f = "zombie(255)", .x = "12", .before = {{0, 0, 0}},
       .after = {{0, 0, -1, "12"}}, .proponent = 1},
      {.what = "zombie replaces a zombie's field", .f = "zombie(0)", .x = "inc", .before = {{1, 255, -1, "dec"}},
       .after = {{1, 255, -1, "inc"}}},
      {.what = "zombie at a live slot", .f = "zombie(0)", .x = "inc", .outcome = native_error_text,
       .before = {{1, 255, 1, "dec"}}, .after = {{1, 255, 1, "dec"}}},
      {.what = "zombie 256", .f = "zombie(256)", .x = "inc", .outcome = out_of_bounds_text},
      {.what = "zombie of a function", .f = "zombie(I)", .x = "inc", .outcome = native_error_text},
      {.what = "zombie in zombie mode", .f = "zombie(0)", .x = "I", .before = {{1, 255, 0, "dec"}},
       .after = {{1, 255, -1, "I"}}, .zombie = true},
  };
  // The row reviving for player 1 also kills player 0's slot 4 and expects it to stay at 0, which
  // shows that revive picks the side by proponent.
  for (const CardCase& c : cases) test::run_case(c);
}

// The partial stages only record: a number argument is read in the last stage
// alone, so a function recorded there fails only then.
TEST_F(VitalityCards, PartialStagesOnlyRecord) {
  // I, S and 256 would be rejected as numbers or slot indexes, yet here they must come back inside
  // the printed result. `.apps = 1` shows that recording an argument costs one application and
  // starts no other.
  const std::vector<CardCase> cases = {
      {.what = "attack", .f = "attack", .x = "I", .outcome = "attack(I)", .apps = 1},
      {.what = "attack(i)", .f = "attack(I)", .x = "S", .outcome = "attack(I)(S)", .apps = 1},
      {.what = "help", .f = "help", .x = "256", .outcome = "help(256)", .apps = 1},
      {.what = "help(i)", .f = "help(256)", .x = "K", .outcome = "help(256)(K)", .apps = 1},
      {.what = "zombie", .f = "zombie", .x = "succ", .outcome = "zombie(succ)", .apps = 1},
  };
  // No row names a slot, so run_case also checks that recording changes nothing on the board.
  for (const CardCase& c : cases) test::run_case(c);
}

// A zombie's run as the referee makes it: the field applied to I in zombie
// mode with the owner as proponent. S(K(dec))(K(zero)) applied to I reaches
// dec zero, which then heals the opponent's slot 255.
TEST_F(VitalityCards, ZombieRunReversesDec) {
  test::run_case({.what = "zombie run", .f = "S(K(dec))(K(zero))", .x = "I", .outcome = "I",
                  .after = {{0, 255, 10001}}, .proponent = 1, .zombie = true, .apps = 4});
}

}  // namespace
}  // namespace slotduel
