// Helpers for the rules tests: Values written the way they print, and
// evaluations run through do_app with their outcome as text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "rules/board.h"
#include "rules/cards.h"
#include "rules/engine.h"
#include "rules/game.h"
#include "rules/printed.h"
#include "rules/value.h"

namespace slotduel::test {

namespace value_text_detail {

inline ValueRef parse(Game& game, std::string_view& text) {
  ValueRef v;
  std::size_t end = 0;
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    v = game.values().make_number(static_cast<std::uint32_t>(std::stoul(std::string(text.substr(0, end)))));
  } else {
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    v = ValueRef::share(game.find(text.substr(0, end)));
  }
  text.remove_prefix(end);
  while (!text.empty() && text[0] == '(') {
    text.remove_prefix(1);
    ValueRef arg = parse(game, text);
    if (text.empty() || text[0] != ')') throw std::invalid_argument("missing )");
    text.remove_prefix(1);
    const CardSpec& spec = card_specs[v->card];
    if (v->kind != ValueKind::function || v->argc + 2 > spec.arity)
      throw std::invalid_argument("not a partial application");
    v = game.values().make_partial(*v, arg.get());
  }
  return v;
}

}  // namespace value_text_detail

// The Value that prints as `text`, built without any application: card names
// give the cards themselves, digits give number Values (so "zero" is the card
// and "0" a number made like dbl's), and f(x) records x in a partial
// application, e.g. "S(K(zero))(I)" or "attack(0)(255)".
inline ValueRef value_of(Game& game, std::string_view text) {
  std::string_view rest = text;
  ValueRef v = value_text_detail::parse(game, rest);
  if (!rest.empty()) throw std::invalid_argument("trailing text in " + std::string(text));
  return v;
}

// What one evaluation gave: the result's printed form, or the failure's
// printed form ("Native.Error", "Invalid_argument(\"index out of bounds\")").
struct Outcome {
  std::string text;
  int apps;  // applications charged
  ValueRef value;
};

inline Outcome evaluate(Game& game, int p, bool zombie, Value* f, Value* x) {
  ValueRef result = do_app(game, p, zombie, f, x);
  int apps = app_limit - game.engine.apps_left;
  if (!result) return {failure_text(take_fault(game)), apps, {}};
  return {printed(result.get()), apps, result};
}

inline Outcome evaluate(Game& game, int p, bool zombie, std::string_view f, std::string_view x) {
  ValueRef fv = value_of(game, f), xv = value_of(game, x);
  return evaluate(game, p, zombie, fv.get(), xv.get());
}

inline constexpr std::string_view native_error_text = "Native.Error";
inline constexpr std::string_view limit_text = "Native.AppLimitExceeded";
inline constexpr std::string_view out_of_bounds_text = "Invalid_argument(\"index out of bounds\")";

// A slot as a test sets it up or expects it; a null field is left alone (set
// up) or not compared (expected).
struct SlotState {
  int player;
  int slot;
  int vitality;
  const char* field = nullptr;
};

inline Slot& slot_of(Game& game, const SlotState& s) {
  return game.board[static_cast<std::size_t>(s.player)][static_cast<std::size_t>(s.slot)];
}

inline void set_up(Game& game, const std::vector<SlotState>& slots) {
  for (const SlotState& s : slots) {
    slot_of(game, s).vitality = s.vitality;
    if (s.field) slot_of(game, s).field = value_of(game, s.field);
  }
}

inline void expect_slots(Game& game, const std::vector<SlotState>& slots) {
  for (const SlotState& s : slots) {
    SCOPED_TRACE("player " + std::to_string(s.player) + " slot " + std::to_string(s.slot));
    EXPECT_EQ(slot_of(game, s).vitality, s.vitality);
    if (s.field) {
      EXPECT_EQ(printed(slot_of(game, s).field.get()), s.field);
    }
  }
}

// Every slot not listed still has vitality 10000 and field I.
inline void expect_rest_untouched(const Game& game, const std::vector<SlotState>& listed) {
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < slot_count; ++i) {
      bool is_listed = false;
      for (const SlotState& s : listed) is_listed |= s.player == p && s.slot == i;
      if (is_listed) continue;
      const Slot& s = game.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
      EXPECT_EQ(s.vitality, initial_vitality) << "player " << p << " slot " << i;
      EXPECT_TRUE(is_identity(s.field.get())) << "player " << p << " slot " << i;
    }
}

// One evaluation and what it must leave behind. Slots named in `before` or
// `after` are compared with `after`; every other slot must be untouched.
struct CardCase {
  const char* what = "";
  const char* f = "I";
  const char* x = "I";
  std::string_view outcome = "I";
  std::vector<SlotState> before = {};
  std::vector<SlotState> after = {};
  int proponent = 0;
  bool zombie = false;
  int apps = -1;  // applications charged, when it matters
};

// Each case plays on a new game of its own.
inline void run_case(const CardCase& c) {
  SCOPED_TRACE(std::string(c.what) + ": " + c.f + " applied to " + c.x);
  Game game;
  set_up(game, c.before);
  Outcome got = evaluate(game, c.proponent, c.zombie, c.f, c.x);
  EXPECT_EQ(got.text, c.outcome);
  if (c.apps >= 0) {
    EXPECT_EQ(got.apps, c.apps);
  }
  expect_slots(game, c.after);
  std::vector<SlotState> listed = c.before;
  listed.insert(listed.end(), c.after.begin(), c.after.end());
  expect_rest_untouched(game, listed);
}

}  // namespace slotduel::test
