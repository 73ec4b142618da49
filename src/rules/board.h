// The board: 256 slots for each of the two players. A game's slot records are
// never replaced, only their two fields change, so a Slot& stays valid for the
// game's whole life.
#pragma once

#include <array>
#include <cstdint>

#include "rules/value.h"
#include "slotduel/move.h"

namespace slotduel {

inline constexpr int initial_vitality = 10000;
inline constexpr int max_number = 65535;

struct Slot {
  std::int32_t vitality;  // -1 (zombie), 0 (dead) or 1..65535 (alive)
  ValueRef field;
};

using Board = std::array<std::array<Slot, slot_count>, 2>;

inline int opp(int p) { return 1 - p; }

}  // namespace slotduel
