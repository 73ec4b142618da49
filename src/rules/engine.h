// The engine state and the one operation that applies a value to a value.
//
// Inside an evaluation a failure is carried as a status, not an exception: an
// application that fails returns an empty ValueRef and leaves the reason in
// `engine.fault`; every caller passes the empty result straight up. At the
// 1001st application hundreds of applications are nested, and unwinding them
// as a status costs no more than returning normally (see bench/). The referee
// turns the status into a typed Failure once, at the top (raise_fault).
#pragma once

#include <cstdint>

#include "common/failure.h"
#include "rules/value.h"

namespace slotduel {

inline constexpr int app_limit = 1000;

enum class Fault : std::uint8_t {
  none,
  error,               // Native.Error
  app_limit_exceeded,  // Native.AppLimitExceeded
  index_out_of_bounds, // Invalid_argument "index out of bounds"
};

struct Engine {
  int proponent = 0;
  bool zombie_mode = false;
  int apps_left = app_limit;
  Fault fault = Fault::none;  // why the last failed application failed
};

extern Engine engine;

// Records why the evaluation fails; returns the empty result to pass up.
inline ValueRef fail(Fault why) {
  engine.fault = why;
  return {};
}

// Applies f to x, counting the application. Empty on failure.
ValueRef app(Value* f, Value* x);

// The typed failure for a fault.
Failure fault_failure(Fault why);

// Throws the typed failure for `engine.fault`.
[[noreturn]] void raise_fault();

}  // namespace slotduel
