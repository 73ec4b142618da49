// Large Values built directly, without applications: the shapes a long match
// can leave in a field. Shared by the printed-form tests and the benchmarks.
#pragma once

#include <utility>

#include "rules/cards.h"
#include "rules/game.h"
#include "rules/value.h"

namespace slotduel::test {

// K(K(...K(innermost)...)), `depth` levels deep.
inline ValueRef k_chain(Game& game, int depth, ValueRef innermost) {
  ValueRef v = std::move(innermost);
  for (int i = 0; i < depth; ++i) v = game.values().make_partial(*game.card(card_K), v.get());
  return v;
}

// x(0) = I, x(k + 1) = S(x(k))(x(k)): k + 1 Values, each sharing the one below
// twice, whose form is 6 * 2^k - 5 bytes long.
inline ValueRef doubling(Game& game, int levels) {
  ValueRef x = ValueRef::share(game.identity());
  for (int k = 0; k < levels; ++k) {
    ValueRef s_x = game.values().make_partial(*game.card(card_S), x.get());
    x = game.values().make_partial(*s_x, x.get());
  }
  return x;
}

}  // namespace slotduel::test
