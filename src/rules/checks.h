// The small checks every card uses: reading a number out of a value, clamping,
// and fetching a slot with or without a liveness requirement. Each returns
// false (or null) after recording the fault in the engine state.
#pragma once

#include <cstdint>

#include "rules/board.h"
#include "rules/engine.h"

namespace slotduel {

// `int` of the rules: a number Value's number.
inline bool int_of(const Value& v, std::int32_t& out) {
  if (v.kind != ValueKind::number) {
    engine.fault = Fault::error;
    return false;
  }
  out = static_cast<std::int32_t>(v.number);
  return true;
}

// n, or 65535 above it; fails below 0.
inline bool check(std::int32_t n, std::int32_t& out) {
  if (n < 0) {
    engine.fault = Fault::error;
    return false;
  }
  out = n > max_number ? max_number : n;
  return true;
}

inline std::int32_t bound(std::int32_t n) {
  return n < 0 ? 0 : n > max_number ? max_number : n;
}

inline Slot* dead_or_alive(int p, std::int64_t i) {
  if (p < 0 || p > 1 || i < 0 || i >= slot_count) {
    engine.fault = Fault::index_out_of_bounds;
    return nullptr;
  }
  return &board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
}

inline Slot* alive(int p, std::int64_t i) {
  Slot* s = dead_or_alive(p, i);
  if (s && s->vitality <= 0) {
    engine.fault = Fault::error;
    return nullptr;
  }
  return s;
}

inline Slot* dead(int p, std::int64_t i) {
  Slot* s = dead_or_alive(p, i);
  if (s && s->vitality > 0) {
    engine.fault = Fault::error;
    return nullptr;
  }
  return s;
}

}  // namespace slotduel
