// The engine state, and do_app, which starts every evaluation (the one
// operation that applies a value to a value, app, is in rules/app.h).
//
// Inside an evaluation a failure is carried as a status, not an exception: an
// application that fails returns an empty ValueRef and leaves the reason in
// the game's `engine.fault`; every caller passes the empty result straight up.
// At the 1001st application hundreds of applications are nested, and
// unwinding them as a status costs no more than returning normally (see
// bench/). take_fault turns the status into a typed Failure once, at the top.
#pragma once

#include <cstdint>

#include "common/failure.h"
#include "rules/value.h"

namespace slotduel {

class Game;

inline constexpr int app_limit = 1000;

enum class Fault : std::uint8_t {
  none,
  error,               // Native.Error
  app_limit_exceeded,  // Native.AppLimitExceeded
  index_out_of_bounds, // Invalid_argument "index out of bounds"
};

// What the cards consult while an evaluation runs.
struct Engine {
  int proponent = 0;
  bool zombie_mode = false;
  int apps_left = app_limit;
  Fault fault = Fault::none;  // why the last failed application failed
};

// Starts an evaluation: proponent p, the zombie flag and a fresh budget of
// 1000 applications, then f applied to x. Empty on failure, the reason in
// the engine state.
ValueRef do_app(Game& game, int p, bool zombie, Value* f, Value* x);

// The typed failure for a fault.
Failure fault_failure(Fault why);

// The typed failure of the last failed evaluation; clears the fault.
Failure take_fault(Game& game);

}  // namespace slotduel
