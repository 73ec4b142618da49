// app: the one operation that applies a value to a value. Every application
// goes through here, and only here is the game's `apps_left` tested and
// lowered. Inline: S nests it hundreds of levels deep, and a frame of its own
// at every level costs time and stack.
#pragma once

#include "rules/cards.h"
#include "rules/checks.h"
#include "rules/game.h"

namespace slotduel {

// Applies f to x, counting the application. Empty on failure, the reason in
// the engine state.
inline ValueRef app(Game& game, Value* f, Value* x) {
  Engine& engine = game.engine;
  // Applying a number fails before the budget is looked at.
  if (f->kind == ValueKind::number) return fail(game, Fault::error);
  if (engine.apps_left <= 0) return fail(game, Fault::app_limit_exceeded);
  --engine.apps_left;
  const CardSpec& spec = card_specs[f->card];
  if (f->argc + 1 < spec.arity) return game.values().make_partial(*f, x);
  return spec.function(game, f->args, x);
}

}  // namespace slotduel
