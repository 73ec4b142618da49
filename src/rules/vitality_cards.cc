// The cards that change vitalities or plant zombies: inc, dec, attack, help,
// revive and zombie. The order of the steps is part of the rules: a failure
// at a step leaves every change of the earlier steps in place. While a zombie
// runs, inc, dec, attack and help change vitalities the other way. Every
// change is announced to the game first (Game::touch).
#include "rules/cards.h"
#include "rules/checks.h"

namespace slotduel {
namespace {

inline int mirrored(std::int32_t k) { return 255 - k; }

ValueRef done(Game& game) { return ValueRef::share(game.identity()); }

void set_vitality(Game& game, Slot& s, std::int32_t vitality) {
  game.touch(s);
  s.vitality = vitality;
}

// The proponent's slot i pays n (any liveness; a dead slot can pay 0). Fails,
// changing nothing, when the slot cannot pay.
bool pay(Game& game, Value* i, Value* n, std::int32_t& paid) {
  std::int32_t a, v;
  if (!int_of(game, *i, a)) return false;
  Slot* s = dead_or_alive(game, game.engine.proponent, a);
  if (!s || !int_of(game, *n, paid) || !check(game, s->vitality - paid, v)) return false;
  set_vitality(game, *s, v);
  return true;
}

}  // namespace

ValueRef inc_card(Game& game, Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(game, *i, k)) return {};
  Slot* s = dead_or_alive(game, game.engine.proponent, k);
  if (!s) return {};
  if (s->vitality > 0) {
    std::int32_t v;
    if (!check(game, game.engine.zombie_mode ? s->vitality - 1 : s->vitality + 1, v)) return {};
    set_vitality(game, *s, v);
  }
  return done(game);
}

ValueRef dec_card(Game& game, Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(game, *i, k)) return {};
  Slot* s = dead_or_alive(game, opp(game.engine.proponent), mirrored(k));
  if (!s) return {};
  if (s->vitality > 0) {
    std::int32_t v;
    if (!check(game, game.engine.zombie_mode ? s->vitality + 1 : s->vitality - 1, v)) return {};
    set_vitality(game, *s, v);
  }
  return done(game);
}

ValueRef attack_card(Game& game, Value* const* ij, Value* n) {
  std::int32_t m, b;
  if (!pay(game, ij[0], n, m) || !int_of(game, *ij[1], b)) return {};
  Slot* t = dead_or_alive(game, opp(game.engine.proponent), mirrored(b));
  if (!t) return {};
  if (t->vitality > 0) {
    std::int32_t d = 9 * m / 10;
    set_vitality(game, *t, bound(game.engine.zombie_mode ? t->vitality + d : t->vitality - d));
  }
  return done(game);
}

ValueRef help_card(Game& game, Value* const* ij, Value* n) {
  std::int32_t m, b;
  if (!pay(game, ij[0], n, m) || !int_of(game, *ij[1], b)) return {};
  Slot* t = dead_or_alive(game, game.engine.proponent, b);
  if (!t) return {};
  if (t->vitality > 0) {
    std::int32_t d = 11 * m / 10;
    set_vitality(game, *t, bound(game.engine.zombie_mode ? t->vitality - d : t->vitality + d));
  }
  return done(game);
}

ValueRef revive_card(Game& game, Value* const*, Value* i) {
  std::int32_t k;
  if (!int_of(game, *i, k)) return {};
  Slot* s = dead_or_alive(game, game.engine.proponent, k);
  if (!s) return {};
  if (s->vitality <= 0) set_vitality(game, *s, 1);
  return done(game);
}

ValueRef zombie_card(Game& game, Value* const* i, Value* x) {
  std::int32_t k;
  if (!int_of(game, *i[0], k)) return {};
  Slot* s = dead(game, opp(game.engine.proponent), mirrored(k));
  if (!s) return {};
  game.touch(*s);
  s->field = ValueRef::share(x);
  s->vitality = -1;
  return done(game);
}

}  // namespace slotduel
