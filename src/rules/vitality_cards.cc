// The cards that change vitalities or plant zombies: inc, dec, attack, help,
// revive and zombie. The order of the steps is part of the rules: a failure
// at a step leaves every change of the earlier steps in place. While a zombie
// runs, inc, dec, attack and help change vitalities the other way.
#include "rules/cards.h"
#include "rules/checks.h"

namespace slotduel {
namespace {

inline int mirrored(std::int32_t k) { return 255 - k; }

ValueRef done() { return ValueRef::share(identity()); }

// The proponent's slot i pays n (any liveness; a dead slot can pay 0). Fails,
// changing nothing, when the slot cannot pay.
bool pay(Value* i, Value* n, std::int32_t& paid) {
  std::int32_t a, v;
  if (!int_of(*i, a)) return false;
  Slot* s = dead_or_alive(engine.proponent, a);
  if (!s || !int_of(*n, paid) || !check(s->vitality - paid, v)) return false;
  s->vitality = v;
  return true;
}

}  // namespace

ValueRef inc_card(Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(*i, k)) return {};
  Slot* s = dead_or_alive(engine.proponent, k);
  if (!s) return {};
  if (s->vitality > 0) {
    std::int32_t v;
    if (!check(engine.zombie_mode ? s->vitality - 1 : s->vitality + 1, v)) return {};
    s->vitality = v;
  }
  return done();
}

ValueRef dec_card(Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(*i, k)) return {};
  Slot* s = dead_or_alive(opp(engine.proponent), mirrored(k));
  if (!s) return {};
  if (s->vitality > 0) {
    std::int32_t v;
    if (!check(engine.zombie_mode ? s->vitality + 1 : s->vitality - 1, v)) return {};
    s->vitality = v;
  }
  return done();
}

ValueRef attack_card(Value* const* ij, Value* n) {
  std::int32_t m, b;
  if (!pay(ij[0], n, m) || !int_of(*ij[1], b)) return {};
  Slot* t = dead_or_alive(opp(engine.proponent), mirrored(b));
  if (!t) return {};
  if (t->vitality > 0) {
    std::int32_t d = 9 * m / 10;
    t->vitality = bound(engine.zombie_mode ? t->vitality + d : t->vitality - d);
  }
  return done();
}

ValueRef help_card(Value* const* ij, Value* n) {
  std::int32_t m, b;
  if (!pay(ij[0], n, m) || !int_of(*ij[1], b)) return {};
  Slot* t = dead_or_alive(engine.proponent, b);
  if (!t) return {};
  if (t->vitality > 0) {
    std::int32_t d = 11 * m / 10;
    t->vitality = bound(engine.zombie_mode ? t->vitality - d : t->vitality + d);
  }
  return done();
}

ValueRef revive_card(Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(*i, k)) return {};
  Slot* s = dead_or_alive(engine.proponent, k);
  if (!s) return {};
  if (s->vitality <= 0) s->vitality = 1;
  return done();
}

ValueRef zombie_card(Value* const* i, Value* x) {
  std::int32_t k;
  if (!int_of(*i[0], k)) return {};
  Slot* s = dead(opp(engine.proponent), mirrored(k));
  if (!s) return {};
  s->field = ValueRef::share(x);
  s->vitality = -1;
  return done();
}

}  // namespace slotduel
