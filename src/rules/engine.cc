#include "rules/engine.h"

#include "rules/cards.h"
#include "rules/checks.h"
#include "rules/game.h"

namespace slotduel {

// Every application goes through here, and only here is `apps_left` tested
// and lowered.
ValueRef app(Game& game, Value* f, Value* x) {
  Engine& engine = game.engine;
  // Applying a number fails before the budget is looked at.
  if (f->kind == ValueKind::number) return fail(game, Fault::error);
  if (engine.apps_left <= 0) return fail(game, Fault::app_limit_exceeded);
  --engine.apps_left;
  const CardSpec& spec = card_specs[f->card];
  if (f->argc + 1 < spec.arity) return game.values().make_partial(*f, x);
  return spec.function(game, f->args, x);
}

ValueRef do_app(Game& game, int p, bool zombie, Value* f, Value* x) {
  game.engine.proponent = p;
  game.engine.zombie_mode = zombie;
  game.engine.apps_left = app_limit;
  return app(game, f, x);
}

Failure fault_failure(Fault why) {
  switch (why) {
    case Fault::error: return native_error();
    case Fault::app_limit_exceeded: return app_limit_exceeded();
    case Fault::index_out_of_bounds: return invalid_argument("index out of bounds");
    case Fault::none: break;
  }
  return assert_failure("src/rules/engine.cc", __LINE__, 0);
}

Failure take_fault(Game& game) {
  Fault why = game.engine.fault;
  game.engine.fault = Fault::none;
  return fault_failure(why);
}

}  // namespace slotduel
