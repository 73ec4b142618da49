#include "rules/engine.h"

#include "rules/cards.h"

namespace slotduel {

Engine engine;

// Every application goes through here, and only here is `apps_left` tested
// and lowered.
ValueRef app(Value* f, Value* x) {
  // Applying a number fails before the budget is looked at.
  if (f->kind == ValueKind::number) return fail(Fault::error);
  if (engine.apps_left <= 0) return fail(Fault::app_limit_exceeded);
  --engine.apps_left;
  const CardSpec& spec = card_specs[f->card];
  if (f->argc + 1 < spec.arity) return make_partial(*f, x);
  return spec.function(f->args, x);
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

void raise_fault() {
  Fault why = engine.fault;
  engine.fault = Fault::none;
  throw fault_failure(why);
}

}  // namespace slotduel
