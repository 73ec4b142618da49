// Glicko-2 (Glickman, "Example of the Glicko-2 system", 2013): a rating, its
// deviation and its volatility, updated once per rating period from the
// games of that period. The volatility's new value is the root found by the
// Illinois variant of regula falsi, which Glickman recommends because it
// converges where Newton's method can overshoot.
#pragma once

#include <vector>

namespace slotarena {

struct Glicko2Rating {
  double rating = 1500;
  double rd = 350;
  double volatility = 0.06;
};

// One game of the period: the opponent's rating and deviation before the
// period, and the player's score in it (1 win, 0.5 draw, 0 loss).
struct Glicko2Game {
  double opponent_rating = 1500;
  double opponent_rd = 350;
  double score = 0.5;
};

struct Glicko2Options {
  double tau = 0.5;         // constrains how fast the volatility may change
  double epsilon = 1e-6;    // stop when the volatility's bracket is this narrow
  int max_iterations = 100; // the Illinois iteration converges in far fewer
};

// The player's rating after one period with these games. With no games only
// the deviation grows (by one period of volatility), as Glickman's step 6 says.
Glicko2Rating glicko2_update(const Glicko2Rating& player, const std::vector<Glicko2Game>& games,
                             const Glicko2Options& options);

// The deviation after `periods` (possibly fractional) periods without games:
// φ² grows by σ² per period, and the result never exceeds `max_rd`.
double glicko2_idle_rd(const Glicko2Rating& player, double periods, double max_rd);

}  // namespace slotarena
