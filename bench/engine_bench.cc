// Applications per second of the rules engine, through the referee's do_app as
// an action would run. "apps/s" counts the applications each evaluation was
// charged for (1000 minus the budget left).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/failure.h"
#include "referee/turn.h"
#include "rules/board.h"
#include "rules/cards.h"
#include "rules/engine.h"

namespace slotduel {
namespace {

// f applied to x, recorded only (no application is counted).
ValueRef partial(Value* f, Value* x) { return make_partial(*f, x); }
ValueRef partial(const ValueRef& f, const ValueRef& x) { return make_partial(*f, x.get()); }
ValueRef partial(Value* f, const ValueRef& x) { return make_partial(*f, x.get()); }
ValueRef partial(const ValueRef& f, Value* x) { return make_partial(*f, x); }

ValueRef self_applicator() { return partial(partial(card(card_S), identity()), identity()); }

std::int64_t charged() { return app_limit - engine.apps_left; }

// Runs one evaluation through do_app; a failure is part of the measured work.
template <class Body>
void run_evaluations(benchmark::State& state, Body body) {
  std::int64_t apps = 0, failures = 0;
  for (auto _ : state) {
    try {
      ValueRef result = body();
      benchmark::DoNotOptimize(result.get());
    } catch (const Failure& failure) {
      benchmark::DoNotOptimize(failure.kind);
      ++failures;
    }
    apps += charged();
  }
  state.counters["apps/s"] = benchmark::Counter(static_cast<double>(apps), benchmark::Counter::kIsRate);
  state.counters["failed"] = benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kAvgIterations);
}

// S(I)(I) applied to itself: 1000 applications nested about 333 deep, then the
// 1001st fails with Native.AppLimitExceeded and the failure travels back up
// through every level.
void BM_SelfApplicationToLimit(benchmark::State& state) {
  reset_board();
  ValueRef sii = self_applicator();
  run_evaluations(state, [&] { return do_app(0, false, sii.get(), sii.get()); });
}
BENCHMARK(BM_SelfApplicationToLimit);

// The same evaluation through app alone: the failure stays a status and no
// typed Failure is made or thrown at the top. The difference from
// BM_SelfApplicationToLimit is the one throw at the referee's boundary.
void BM_SelfApplicationToLimitAsStatus(benchmark::State& state) {
  reset_board();
  ValueRef sii = self_applicator();
  std::int64_t apps = 0;
  for (auto _ : state) {
    engine.apps_left = app_limit;
    ValueRef result = app(sii.get(), sii.get());
    benchmark::DoNotOptimize(result.get());
    engine.fault = Fault::none;
    apps += charged();
  }
  state.counters["apps/s"] = benchmark::Counter(static_cast<double>(apps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelfApplicationToLimitAsStatus);

// The same depth and the same 1000 applications, ending normally: v(k+1) =
// S(v(k))(I) with v(0) = K, applied to I, makes 3k + 1 applications with the
// recursion in the first step of S, so v(333) nests 333 deep and uses exactly
// 1000. Against BM_SelfApplicationToLimit it shows what a failure costs
// compared with a normal return of the same shape.
void BM_DeepEvaluationSucceeding(benchmark::State& state) {
  reset_board();
  ValueRef v = ValueRef::share(card(card_K));
  for (int k = 0; k < 333; ++k) v = partial(partial(card(card_S), v), identity());
  run_evaluations(state, [&] { return do_app(0, false, v.get(), identity()); });
}
BENCHMARK(BM_DeepEvaluationSucceeding);

// What the engine avoids: a C++ exception thrown at the bottom of 333 nested
// frames and caught at the top, as a failure raised where it is detected would
// travel. Compare its time with the two evaluations above.
[[gnu::noinline]] int nest_and_throw(int depth) {
  if (depth == 0) throw app_limit_exceeded();
  int below = nest_and_throw(depth - 1);
  benchmark::DoNotOptimize(below);
  return below + 1;
}
void BM_ExceptionThrough333Frames(benchmark::State& state) {
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(nest_and_throw(333));
    } catch (const Failure& failure) {
      benchmark::DoNotOptimize(failure.kind);
    }
  }
}
BENCHMARK(BM_ExceptionThrough333Frames);

// Numbers as a player builds them: every slot number 0..255 from the zero
// card, most significant bit first, with dbl and succ (about 15 applications
// and as many new number Values each).
void BM_BuildNumbersSuccDbl(benchmark::State& state) {
  reset_board();
  Value* succ = card(card_succ);
  Value* dbl = card(card_dbl);
  std::int64_t apps = 0;
  for (auto _ : state) {
    for (int n = 0; n < slot_count; ++n) {
      engine.apps_left = app_limit;
      ValueRef v = ValueRef::share(card(card_zero));
      for (int bit = 7; bit >= 0; --bit) {
        v = app(dbl, v.get());
        if (n >> bit & 1) v = app(succ, v.get());
      }
      benchmark::DoNotOptimize(v.get());
      apps += charged();
    }
  }
  state.counters["apps/s"] = benchmark::Counter(static_cast<double>(apps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildNumbersSuccDbl);

// The same through an S/K composition: S(K(succ))(dbl) maps n to 2n + 1 in
// four applications; 250 steps per action.
void BM_BuildNumbersComposed(benchmark::State& state) {
  reset_board();
  ValueRef step = partial(partial(card(card_S), partial(card(card_K), card(card_succ))), card(card_dbl));
  run_evaluations(state, [&] {
    engine.apps_left = app_limit;
    ValueRef v = ValueRef::share(card(card_zero));
    for (int i = 0; i < 250 && v; ++i) v = app(step.get(), v.get());
    if (!v) raise_fault();
    return v;
  });
}
BENCHMARK(BM_BuildNumbersComposed);

// An action that fights: S(h)(g) applied to the number 1, where
// h = S(K(help(zero)(zero)))(get) and g = S(K(attack(zero)(zero)))(get): both
// fetch the amount 10 from slot 1, slot 0 heals itself and attacks the
// opponent's slot 255. Ten applications per action.
void BM_FightingAction(benchmark::State& state) {
  reset_board();
  Value* S = card(card_S);
  Value* K = card(card_K);
  Value* zero = card(card_zero);
  auto fetch_then = [&](int card_index) {
    ValueRef effect = partial(partial(card(card_index), zero), zero);
    return partial(partial(S, partial(K, effect)), card(card_get));
  };
  ValueRef action = partial(partial(S, fetch_then(card_help)), fetch_then(card_attack));
  ValueRef one = make_number(1);
  board[0][1].field = make_number(10);
  run_evaluations(state, [&] {
    // Keep both slots from wearing down over millions of actions.
    board[0][0].vitality = initial_vitality;
    board[1][255].vitality = initial_vitality;
    return do_app(0, false, action.get(), one.get());
  });
  reset_board();
}
BENCHMARK(BM_FightingAction);

}  // namespace
}  // namespace slotduel
