// The cards that build numbers, combine functions and fetch fields:
// succ, dbl, get, put, S, K, I and copy. None of them changes the board.
#include "rules/app.h"
#include "rules/cards.h"
#include "rules/checks.h"

namespace slotduel {

// The result is capped: succ of 65535 computes 65536 and gives 65535 again.
ValueRef succ_card(Game& game, Value* const*, Value* n) {
  std::int32_t k, m;
  if (!int_of(game, *n, k) || !check(game, k + 1, m)) return {};
  return game.values().make_number(static_cast<std::uint32_t>(m));
}

// Doubling 40000 gives 80000, which check lowers to 65535.
ValueRef dbl_card(Game& game, Value* const*, Value* n) {
  std::int32_t k, m;
  if (!int_of(game, *n, k) || !check(game, 2 * k, m)) return {};
  return game.values().make_number(static_cast<std::uint32_t>(m));
}

// Reads the proponent's own slot, which must be alive; a dead or zombie slot makes the evaluation
// fail.
ValueRef get_card(Game& game, Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(game, *i, k)) return {};
  Slot* s = alive(game, game.engine.proponent, k);
  if (!s) return {};
  return s->field;
}

ValueRef put_card(Game& game, Value* const*, Value*) { return ValueRef::share(game.identity()); }

// The order counts, since each app may use up budget or fail: f x, then g x, then the first result
// applied to the second. h and y hold the intermediate values until the last application returns.
ValueRef S_card(Game& game, Value* const* fg, Value* x) {
  ValueRef h = app(game, fg[0], x);
  if (!h) return {};
  ValueRef y = app(game, fg[1], x);
  if (!y) return {};
  return app(game, h.get(), y.get());
}

ValueRef K_card(Game&, Value* const* x, Value*) { return ValueRef::share(x[0]); }

ValueRef I_card(Game&, Value* const*, Value* x) { return ValueRef::share(x); }

// Unlike get, this reads the opponent's slot and accepts a dead one.
ValueRef copy_card(Game& game, Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(game, *i, k)) return {};
  Slot* s = dead_or_alive(game, opp(game.engine.proponent), k);
  if (!s) return {};
  return s->field;
}

}  // namespace slotduel
