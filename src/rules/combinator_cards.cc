// The cards that build numbers, combine functions and fetch fields:
// succ, dbl, get, put, S, K, I and copy. None of them changes the board.
#include "rules/cards.h"
#include "rules/checks.h"

namespace slotduel {

ValueRef succ_card(Value* const*, Value* n) {
  std::int32_t k, m;
  if (!int_of(*n, k) || !check(k + 1, m)) return {};
  return make_number(static_cast<std::uint32_t>(m));
}

ValueRef dbl_card(Value* const*, Value* n) {
  std::int32_t k, m;
  if (!int_of(*n, k) || !check(2 * k, m)) return {};
  return make_number(static_cast<std::uint32_t>(m));
}

ValueRef get_card(Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(*i, k)) return {};
  Slot* s = alive(engine.proponent, k);
  if (!s) return {};
  return s->field;
}

ValueRef put_card(Value* const*, Value*) { return ValueRef::share(identity()); }

ValueRef S_card(Value* const* fg, Value* x) {
  ValueRef h = app(fg[0], x);
  if (!h) return {};
  ValueRef y = app(fg[1], x);
  if (!y) return {};
  return app(h.get(), y.get());
}

ValueRef K_card(Value* const* x, Value*) { return ValueRef::share(x[0]); }

ValueRef I_card(Value* const*, Value* x) { return ValueRef::share(x); }

ValueRef copy_card(Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(*i, k)) return {};
  Slot* s = dead_or_alive(opp(engine.proponent), k);
  if (!s) return {};
  return s->field;
}

}  // namespace slotduel
