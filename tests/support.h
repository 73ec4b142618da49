// Shared helpers for the tests: a fresh game for each rules or referee test,
// with the game's cards and Value makers at hand under their short names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "common/settings.h"
#include "rules/board.h"
#include "rules/engine.h"
#include "rules/game.h"

namespace slotduel {

class FreshGame : public ::testing::Test {
 protected:
  Game game;
  Board& board = game.board;
  Engine& engine = game.engine;
  Settings settings;

  Value* card(int index) { return game.card(index); }
  Value* identity() { return game.identity(); }
  ValueRef make_number(std::uint32_t n) { return game.values().make_number(n); }
  ValueRef make_partial(const Value& f, Value* x) { return game.values().make_partial(f, x); }
  // Every slot back to vitality 10000 and field I, the engine as new; Values
  // made so far stay valid.
  void reset_board() {
    for (auto& player : board)
      for (Slot& s : player) s = Slot{initial_vitality, ValueRef::share(identity())};
    engine = Engine{};
    game.forget_changes();
  }
};

}  // namespace slotduel
