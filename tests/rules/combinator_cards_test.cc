// succ, dbl, get, put, S, K, I and copy, each evaluated as an action through
// do_app.
#include <gtest/gtest.h>

#include "rules/rules_support.h"
#include "support.h"

namespace slotduel {
namespace {

using test::CardCase;
using test::limit_text;
using test::native_error_text;
using test::out_of_bounds_text;

class CombinatorCards : public FreshGame {};

TEST_F(CombinatorCards, NumberCards) {
  const std::vector<CardCase> cases = {
      {.what = "succ of the zero card", .f = "succ", .x = "zero", .outcome = "1"},
      {.what = "succ of a number", .f = "succ", .x = "41", .outcome = "42"},
      {.what = "succ stops at 65535", .f = "succ", .x = "65535", .outcome = "65535"},
      {.what = "dbl of the zero card is the number 0", .f = "dbl", .x = "zero", .outcome = "0"},
      {.what = "dbl of a number", .f = "dbl", .x = "21", .outcome = "42"},
      {.what = "dbl of 32767 still fits", .f = "dbl", .x = "32767", .outcome = "65534"},
      {.what = "dbl of 32768 stops at 65535", .f = "dbl", .x = "32768", .outcome = "65535"},
      {.what = "dbl of 40000 stops at 65535", .f = "dbl", .x = "40000", .outcome = "65535"},
      {.what = "succ of a card", .f = "succ", .x = "I", .outcome = native_error_text},
      {.what = "succ of a partial", .f = "succ", .x = "K(zero)", .outcome = native_error_text},
      {.what = "dbl of a card", .f = "dbl", .x = "succ", .outcome = native_error_text},
      {.what = "dbl of a partial", .f = "dbl", .x = "S(I)", .outcome = native_error_text},
      // Applying a number is a rule violation however the number was made.
      {.what = "the zero card applied", .f = "zero", .x = "I", .outcome = native_error_text, .apps = 0},
      {.what = "a made number applied", .f = "7", .x = "zero", .outcome = native_error_text, .apps = 0},
  };
  for (const CardCase& c : cases) test::run_case(c);
}

TEST_F(CombinatorCards, SlotAccess) {
  const std::vector<CardCase> cases = {
      {.what = "get reads the proponent's live slot",
       .f = "get", .x = "3", .outcome = "K(17)",
       .before = {{0, 3, 5, "K(17)"}, {1, 3, 10000, "succ"}, {0, 252, 10000, "dbl"}}},
      {.what = "get reads player 1's slot when player 1 acts",
       .f = "get", .x = "zero", .outcome = "succ",
       .before = {{0, 0, 10000, "dbl"}, {1, 0, 10000, "succ"}}, .proponent = 1},
      {.what = "get of slot 255", .f = "get", .x = "255", .outcome = "inc", .before = {{0, 255, 1, "inc"}}},
      {.what = "get of a dead slot", .f = "get", .x = "3", .outcome = native_error_text,
       .before = {{0, 3, 0, "K(17)"}}},
      {.what = "get of a zombie slot", .f = "get", .x = "3", .outcome = native_error_text,
       .before = {{0, 3, -1, "K(17)"}}},
      {.what = "get of slot 256", .f = "get", .x = "256", .outcome = out_of_bounds_text},
      {.what = "get of 65535", .f = "get", .x = "65535", .outcome = out_of_bounds_text},
      {.what = "get of a function", .f = "get", .x = "I", .outcome = native_error_text},
      {.what = "copy reads the opponent's slot itself, not mirrored",
       .f = "copy", .x = "zero", .outcome = "K(zero)",
       .before = {{1, 0, 10000, "K(zero)"}, {1, 255, 10000, "dbl"}, {0, 0, 10000, "succ"}}},
      {.what = "copy as player 1 reads player 0",
       .f = "copy", .x = "7", .outcome = "help(1)",
       .before = {{0, 7, 10000, "help(1)"}, {1, 7, 10000, "succ"}}, .proponent = 1},
      {.what = "copy of a dead slot", .f = "copy", .x = "9", .outcome = "S(K)",
       .before = {{1, 9, 0, "S(K)"}}},
      {.what = "copy of a zombie slot", .f = "copy", .x = "9", .outcome = "zombie(3)",
       .before = {{1, 9, -1, "zombie(3)"}}},
      {.what = "copy of slot 256", .f = "copy", .x = "256", .outcome = out_of_bounds_text},
      {.what = "copy of a function", .f = "copy", .x = "K(1)", .outcome = native_error_text},
      {.what = "put ignores a number", .f = "put", .x = "zero", .outcome = "I"},
      {.what = "put ignores a function", .f = "put", .x = "S(K)(K)", .outcome = "I"},
  };
  for (const CardCase& c : cases) test::run_case(c);
}

TEST_F(CombinatorCards, KAndI) {
  const std::vector<CardCase> cases = {
      {.what = "K records its argument", .f = "K", .x = "zero", .outcome = "K(zero)", .apps = 1},
      {.what = "K(x) returns x and ignores y", .f = "K(zero)", .x = "S(I)", .outcome = "zero", .apps = 1},
      {.what = "K(x) with a function x", .f = "K(dec)", .x = "5", .outcome = "dec"},
      {.what = "I returns its argument", .f = "I", .x = "12", .outcome = "12", .apps = 1},
      {.what = "I of a partial", .f = "I", .x = "attack(1)(2)", .outcome = "attack(1)(2)"},
  };
  for (const CardCase& c : cases) test::run_case(c);
}

// S counts its three inner applications: 1 + 3 per last stage, plus whatever
// those applications make in turn.
TEST_F(CombinatorCards, SComposition) {
  const std::vector<CardCase> cases = {
      {.what = "S records f", .f = "S", .x = "K(zero)", .outcome = "S(K(zero))", .apps = 1},
      {.what = "S(f) records g", .f = "S(K)", .x = "succ", .outcome = "S(K)(succ)", .apps = 1},
      {.what = "S K K is the identity", .f = "S(K)(K)", .x = "zero", .outcome = "zero", .apps = 4},
      {.what = "S(K(succ))(dbl) computes 2n + 1", .f = "S(K(succ))(dbl)", .x = "20", .outcome = "41",
       .apps = 4},
      {.what = "S(I)(I) applied to I", .f = "S(I)(I)", .x = "I", .outcome = "I", .apps = 4},
      {.what = "the result of S can be a partial", .f = "S(attack)(succ)", .x = "4",
       .outcome = "attack(4)(5)", .apps = 4},
      {.what = "both effects, then h y", .f = "S(inc)(dec)", .x = "0", .outcome = "I",
       .after = {{0, 0, 10001}, {1, 255, 9999}}, .apps = 4},
      // f x acts before g x: revive makes the slot that get then reads alive.
      {.what = "f x acts before g x", .f = "S(revive)(get)", .x = "0", .outcome = "K(5)",
       .before = {{0, 0, 0, "K(5)"}}, .after = {{0, 0, 1, "K(5)"}}, .apps = 4},
      // A number in f fails when f x is applied, before g runs; a number in g
      // fails only after f x has acted. Nothing is rolled back.
      {.what = "a number f fails before g acts", .f = "S(0)(inc)", .x = "0", .outcome = native_error_text,
       .apps = 1},
      {.what = "a number g fails after f acted", .f = "S(inc)(0)", .x = "0", .outcome = native_error_text,
       .after = {{0, 0, 10001}}, .apps = 2},
      {.what = "a number result of f x fails in the last step", .f = "S(succ)(inc)", .x = "0",
       .outcome = native_error_text, .after = {{0, 0, 10001}}, .apps = 3},
      {.what = "zero card in S(zero)(I)", .f = "S(zero)(I)", .x = "I", .outcome = native_error_text,
       .apps = 1},
  };
  for (const CardCase& c : cases) test::run_case(c);
}

// Applying S(I)(I) to itself never ends on its own: 1000 applications are
// charged and the 1001st fails, whichever player acts.
TEST_F(CombinatorCards, SelfApplicationEndsAtTheLimit) {
  for (int p : {0, 1}) {
    test::run_case({.what = "S(I)(I) applied to itself", .f = "S(I)(I)", .x = "S(I)(I)",
                    .outcome = limit_text, .proponent = p, .apps = app_limit});
  }
}

// A failure deep inside the nesting undoes nothing. loop = S(S(K(inc))(K(zero)))(S(I)(I))
// applied to itself charges 8 applications per level: loop y, then
// S(K(inc))(K(zero)) y, K(inc) y, K(zero) y and inc zero (slot 0 gains 1),
// then S(I)(I) y, I y twice, and y y starts the next level. 125 levels fit in
// the budget; the 1001st application, the 126th level's first, fails.
TEST_F(CombinatorCards, EffectsBeforeTheLimitStay) {
  test::run_case({.what = "inc at every level", .f = "S(S(K(inc))(K(zero)))(S(I)(I))",
                  .x = "S(S(K(inc))(K(zero)))(S(I)(I))", .outcome = limit_text,
                  .after = {{0, 0, initial_vitality + 125}}, .apps = app_limit});
}

}  // namespace
}  // namespace slotduel
