// The small checks every card uses: reading a number out of a value, clamping,
// and fetching a slot with or without a liveness requirement. Each returns
// false (or null) after recording the fault in the game's engine state.
#pragma once

#include <cstdint>

#include "rules/board.h"
#include "rules/engine.h"
#include "rules/game.h"

namespace slotduel {

// Records why the evaluation fails; returns the empty result to pass up.
inline ValueRef fail(Game& game, Fault why) {
  game.engine.fault = why;
  return {};
}

// `int` of the rules: a number Value's number.
inline bool int_of(Game& game, const Value& v, std::int32_t& out) {
  if (v.kind != ValueKind::number) {
    game.engine.fault = Fault::error;
    return false;
  }
  out = static_cast<std::int32_t>(v.number);
  return true;
}

// n, or 65535 above it; fails below 0.
inline bool check(Game& game, std::int32_t n, std::int32_t& out) {
  if (n < 0) {
    game.engine.fault = Fault::error;
    return false;
  }
  out = n > max_number ? max_number : n;
  return true;
}

inline std::int32_t bound(std::int32_t n) {
  return n < 0 ? 0 : n > max_number ? max_number : n;
}

inline Slot* dead_or_alive(Game& game, int p, std::int64_t i) {
  if (p < 0 || p > 1 || i < 0 || i >= slot_count) {
    game.engine.fault = Fault::index_out_of_bounds;
    return nullptr;
  }
  return &game.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
}

inline Slot* alive(Game& game, int p, std::int64_t i) {
  Slot* s = dead_or_alive(game, p, i);
  if (s && s->vitality <= 0) {
    game.engine.fault = Fault::error;
    return nullptr;
  }
  return s;
}

inline Slot* dead(Game& game, int p, std::int64_t i) {
  Slot* s = dead_or_alive(game, p, i);
  if (s && s->vitality > 0) {
    game.engine.fault = Fault::error;
    return nullptr;
  }
  return s;
}

}  // namespace slotduel
