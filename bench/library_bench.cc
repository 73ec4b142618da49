// The library for bot authors: whole random games as a searching player plays
// them, and the copy it makes of a state for every candidate move.
#include <benchmark/benchmark.h>

#include <random>

#include "slotduel/game_state.h"

namespace {

// Moves from a seeded generator on the first 8 slots, so that fields build on
// each other, vitalities fall and zombies get planted.
slotduel::Move random_move(std::mt19937_64& rng) {
  return {static_cast<int>(rng() % 2) + 1, static_cast<int>(rng() % slotduel::card_count),
          static_cast<int>(rng() % 8)};
}

// Whole turns, each with its zombie phase, from the start of a game until it
// is decided, then again from the start. Items are moves.
void BM_RandomPlayout(benchmark::State& state) {
  std::mt19937_64 rng(1);
  slotduel::GameState game;
  for (auto _ : state) {
    if (game.verdict().standing != slotduel::Standing::on) game = slotduel::GameState();
    slotduel::MoveResult result = game.apply(random_move(rng));
    benchmark::DoNotOptimize(result.failed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomPlayout);

// A mid-game state: every slot of both players holds a distinct field built
// by 30 applications of K and S in turn, each recording the field so far.
slotduel::GameState mid_game() {
  slotduel::GameState game;
  int K = slotduel::card_number("K"), S = slotduel::card_number("S");
  for (int slot = 0; slot < slotduel::slot_count; ++slot)
    for (int step = 0; step < 30; ++step)
      for (int player = 0; player < 2; ++player) game.apply({1, step % 2 == 0 ? K : S, slot});
  return game;
}

void BM_CopyGame(benchmark::State& state) {
  slotduel::GameState game = mid_game();
  if (game.printed_field(1, 255).size() < 30) state.SkipWithError("the fields were not built");
  for (auto _ : state) {
    slotduel::GameState copy = game;
    benchmark::DoNotOptimize(&copy);
  }
}
BENCHMARK(BM_CopyGame);

}  // namespace
