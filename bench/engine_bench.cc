// Applications per second of the rules engine, through do_app as an action
// would run. "apps/s" counts the applications each evaluation was
// charged for (1000 minus the budget left).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/failure.h"
#include "rules/app.h"
#include "rules/board.h"
#include "rules/cards.h"
#include "rules/engine.h"
#include "rules/game.h"

namespace slotduel {
namespace {

// f applied to x in `game`, recorded only (no application is counted).
struct Partials {
  Game& game;
  ValueRef operator()(Value* f, Value* x) const { return game.values().make_partial(*f, x); }
  ValueRef operator()(const ValueRef& f, const ValueRef& x) const { return (*this)(f.get(), x.get()); }
  ValueRef operator()(Value* f, const ValueRef& x) const { return (*this)(f, x.get()); }
  ValueRef operator()(const ValueRef& f, Value* x) const { return (*this)(f.get(), x); }
};

ValueRef self_applicator(Game& game) {
  Partials partial{game};
  return partial(partial(game.card(card_S), game.identity()), game.identity());
}

std::int64_t charged(const Game& game) { return app_limit - game.engine.apps_left; }

// Runs one evaluation; a failure, turned into its typed Failure as the
// referee does, is part of the measured work.
template <class Body>
void run_evaluations(benchmark::State& state, Game& game, Body body) {
  std::int64_t apps = 0, failures = 0;
  for (auto _ : state) {
    ValueRef result = body();
    benchmark::DoNotOptimize(result.get());
    if (!result) {
      Failure failure = take_fault(game);
      benchmark::DoNotOptimize(failure.kind);
      ++failures;
    }
    apps += charged(game);
  }
  state.counters["apps/s"] = benchmark::Counter(static_cast<double>(apps), benchmark::Counter::kIsRate);
  state.counters["failed"] = benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kAvgIterations);
}

// S(I)(I) applied to itself: 1000 applications nested about 333 deep, then the
// 1001st fails with Native.AppLimitExceeded and the failure travels back up
// through every level.
void BM_SelfApplicationToLimit(benchmark::State& state) {
  Game game;
  ValueRef sii = self_applicator(game);
  run_evaluations(state, game, [&] { return do_app(game, 0, false, sii.get(), sii.get()); });
}
BENCHMARK(BM_SelfApplicationToLimit);

// The same evaluation through app alone: the failure stays a status and no
// typed Failure is made at the top. The difference from
// BM_SelfApplicationToLimit is the one Failure made at the referee's boundary.
void BM_SelfApplicationToLimitAsStatus(benchmark::State& state) {
  Game game;
  ValueRef sii = self_applicator(game);
  std::int64_t apps = 0;
  for (auto _ : state) {
    game.engine.apps_left = app_limit;
    ValueRef result = app(game, sii.get(), sii.get());
    benchmark::DoNotOptimize(result.get());
    game.engine.fault = Fault::none;
    apps += charged(game);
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
  Game game;
  Partials partial{game};
  ValueRef v = ValueRef::share(game.card(card_K));
  for (int k = 0; k < 333; ++k) v = partial(partial(game.card(card_S), v), game.identity());
  run_evaluations(state, game, [&] { return do_app(game, 0, false, v.get(), game.identity()); });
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
  Game game;
  Value* succ = game.card(card_succ);
  Value* dbl = game.card(card_dbl);
  std::int64_t apps = 0;
  for (auto _ : state) {
    for (int n = 0; n < slot_count; ++n) {
      game.engine.apps_left = app_limit;
      ValueRef v = ValueRef::share(game.card(card_zero));
      for (int bit = 7; bit >= 0; --bit) {
        v = app(game, dbl, v.get());
        if (n >> bit & 1) v = app(game, succ, v.get());
      }
      benchmark::DoNotOptimize(v.get());
      apps += charged(game);
    }
  }
  state.counters["apps/s"] = benchmark::Counter(static_cast<double>(apps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildNumbersSuccDbl);

// The same through an S/K composition: S(K(succ))(dbl) maps n to 2n + 1 in
// four applications; 250 steps per action.
void BM_BuildNumbersComposed(benchmark::State& state) {
  Game game;
  Partials partial{game};
  ValueRef step =
      partial(partial(game.card(card_S), partial(game.card(card_K), game.card(card_succ))), game.card(card_dbl));
  run_evaluations(state, game, [&] {
    game.engine.apps_left = app_limit;
    ValueRef v = ValueRef::share(game.card(card_zero));
    for (int i = 0; i < 250 && v; ++i) v = app(game, step.get(), v.get());
    return v;
  });
}
BENCHMARK(BM_BuildNumbersComposed);

// An action that fights: S(h)(g) applied to the number 1, where
// h = S(K(help(zero)(zero)))(get) and g = S(K(attack(zero)(zero)))(get): both
// fetch the amount 10 from slot 1, slot 0 heals itself and attacks the
// opponent's slot 255. Ten applications per action.
void BM_FightingAction(benchmark::State& state) {
  Game game;
  Partials partial{game};
  Value* S = game.card(card_S);
  Value* K = game.card(card_K);
  Value* zero = game.card(card_zero);
  auto fetch_then = [&](int card_index) {
    ValueRef effect = partial(partial(game.card(card_index), zero), zero);
    return partial(partial(S, partial(K, effect)), game.card(card_get));
  };
  ValueRef action = partial(partial(S, fetch_then(card_help)), fetch_then(card_attack));
  ValueRef one = game.values().make_number(1);
  game.board[0][1].field = game.values().make_number(10);
  run_evaluations(state, game, [&] {
    // Keep both slots from wearing down over millions of actions.
    game.board[0][0].vitality = initial_vitality;
    game.board[1][255].vitality = initial_vitality;
    return do_app(game, 0, false, action.get(), one.get());
  });
}
BENCHMARK(BM_FightingAction);

}  // namespace
}  // namespace slotduel
