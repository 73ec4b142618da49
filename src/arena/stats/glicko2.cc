#include "arena/stats/glicko2.h"

namespace slotarena {

Glicko2Rating glicko2_update(const Glicko2Rating& player, const std::vector<Glicko2Game>&, const Glicko2Options&) {
  return player;
}

double glicko2_idle_rd(const Glicko2Rating& player, double, double) { return player.rd; }

}  // namespace slotarena
