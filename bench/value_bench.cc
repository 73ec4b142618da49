// Releasing and printing large Values: a field can hold a chain a million
// levels deep after a long match, and a printed form can grow exponentially.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "rules/cards.h"
#include "rules/game.h"
#include "rules/printed.h"
#include "rules/value.h"
#include "rules/value_shapes.h"

namespace slotduel {
namespace {

// One game for every benchmark run, as a match keeps one for its whole
// length: what is measured is making, releasing and printing Values, not the
// pool growing to its size at the start of each run.
Game& bench_game() {
  static Game game;
  return game;
}

// K(K(...K(zero)...)), `depth` levels.
ValueRef k_chain(Game& game, int depth) { return test::k_chain(game, depth, ValueRef::share(game.card(card_zero))); }

void BM_ReleaseChain(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Game& game = bench_game();
  for (auto _ : state) {
    state.PauseTiming();
    ValueRef chain = k_chain(game, depth);
    state.ResumeTiming();
    chain = ValueRef();
  }
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * depth, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReleaseChain)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_BuildAndReleaseChain(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Game& game = bench_game();
  for (auto _ : state) {
    ValueRef chain = k_chain(game, depth);
    benchmark::DoNotOptimize(chain.get());
  }
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * depth, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildAndReleaseChain)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Measures (on fresh Values, so nothing is cached) and writes the capped form
// of S(x)(x) nested `levels` deep: the full form would be 6 * 2^levels bytes.
void BM_PrintDoublingForm(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  std::uint64_t bytes = 0;
  Game& game = bench_game();
  for (auto _ : state) {
    state.PauseTiming();
    ValueRef x = test::doubling(game, levels);
    state.ResumeTiming();
    benchmark::DoNotOptimize(printed_length(x.get()));
    std::uint64_t written = 0;
    write_printed(
        x.get(), [](void* count, std::string_view piece) { *static_cast<std::uint64_t*>(count) += piece.size(); },
        &written);
    bytes += written;
  }
  state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintDoublingForm)->Arg(20)->Arg(60)->Unit(benchmark::kMicrosecond);

// Measuring and writing a million-level chain: the capped form stops a third
// of the way down.
void BM_PrintDeepChain(benchmark::State& state) {
  std::uint64_t bytes = 0;
  Game& game = bench_game();
  for (auto _ : state) {
    state.PauseTiming();
    ValueRef chain = k_chain(game, 1000000);
    state.ResumeTiming();
    benchmark::DoNotOptimize(printed_length(chain.get()));
    std::uint64_t written = 0;
    write_printed(
        chain.get(),
        [](void* count, std::string_view piece) { *static_cast<std::uint64_t*>(count) += piece.size(); },
        &written);
    bytes += written;
    state.PauseTiming();
    chain = ValueRef();
    state.ResumeTiming();
  }
  state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintDeepChain)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace slotduel
