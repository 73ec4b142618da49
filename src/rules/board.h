// The board: 256 slots for each of the two players, created at start-up and
// never recreated. Slot records are never replaced, so a Slot& stays valid for
// the whole run.
#pragma once

#include <array>
#include <cstdint>

#include "rules/value.h"

namespace slotduel {

inline constexpr int slot_count = 256;
inline constexpr int initial_vitality = 10000;
inline constexpr int max_number = 65535;

struct Slot {
  std::int32_t vitality;  // -1 (zombie), 0 (dead) or 1..65535 (alive)
  ValueRef field;
};

using Board = std::array<std::array<Slot, slot_count>, 2>;

extern Board board;

// Puts every slot back to vitality 10000 and field I (start-up, and tests).
void reset_board();

inline int opp(int p) { return 1 - p; }

}  // namespace slotduel
