#include "arena/game/moves_hash.h"

#include <cstdio>

#include "rules/move.h"

namespace slotarena {

void MovesHash::add(std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash_ ^= c;
    hash_ *= 0x100000001b3ULL;
  }
}

void MovesHash::after_move(int, const slotduel::TurnOutcome& outcome) {
  // A move's text ends with a line feed, so "\n?\n" can never be one.
  add(outcome.move ? slotduel::move_text(*outcome.move) : std::string("\n?\n"));
}

std::string MovesHash::text() const {
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash_));
  return out;
}

}  // namespace slotarena
