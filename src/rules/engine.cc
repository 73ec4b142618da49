/*
 * Starts an evaluation with fresh settings for the cards to consult, and turns the fault left by a
 * failed one into a typed failure.
 */
#include "rules/engine.h"

#include "rules/app.h"
#include "rules/game.h"

namespace slotduel {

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
  // do_app does not reset the fault, so it is cleared here once read.
  game.engine.fault = Fault::none;
  return fault_failure(why);
}

}  // namespace slotduel
