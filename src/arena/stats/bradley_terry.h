// Ratings for a pool of players from their games against each other: the
// Bradley–Terry model fitted by Hunter's MM iteration, draws counted as half
// a win, with an optional prior of a few virtual draws against a fixed
// 0-rated player so that a player who won or lost everything stays finite.
// Ratings are in Elo, centred on the pool mean. Intervals come from the
// curvature of the fitted model and from a seeded bootstrap over game pairs
// (the same numbers on every platform); the report takes the hull of both.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace slotarena {

// One game pair (or a lone game) between two players: the first player's
// points (a win 1, a draw 0.5) and the number of games in it. `count` equal
// pairs in a row stand for themselves one after another: a long record has
// only a few distinct results per pairing, and held so it takes memory in
// proportion to those, not to its games.
struct PairResult {
  double points = 0;
  int games = 0;
  std::int64_t count = 1;
};

// All the pairs played between two players i < j, from i's side.
struct Pairing {
  int i = 0;
  int j = 0;
  std::vector<PairResult> pairs;
};

struct FitOptions {
  double prior_draws = 2;  // virtual draws of each player against a fixed 0-rated one
  int max_sweeps = 10000;
  double tolerance = 1e-9;  // on the largest change of a natural-log strength in a sweep
};

// Ratings in Elo centred on the mean; empty for a player the data drive to
// zero strength (possible only without a prior).
std::vector<std::optional<double>> fit_bradley_terry(int players, const std::vector<Pairing>& pairings,
                                                     const FitOptions& options);

struct Interval {
  std::optional<double> low;
  std::optional<double> high;
};

// 2.5 and 97.5 percentiles of each rating over `samples` refits on pairings
// whose pairs are drawn with replacement (the same seed, the same intervals).
std::vector<Interval> bootstrap_intervals(int players, const std::vector<Pairing>& pairings,
                                          const FitOptions& options, int samples, std::uint64_t seed);

// Rating ± 1.96 standard errors, the errors from the inverse of the
// information matrix (minus the Hessian of the log-likelihood times the
// prior) at the fit. Unlike the bootstrap it does not need the results to
// vary: a pairing won every time still carries the uncertainty of its few
// games. Empty for every player when the fit does not exist (no prior, and
// a player at zero strength or a pool split in parts that never met).
std::vector<Interval> curvature_intervals(int players, const std::vector<Pairing>& pairings,
                                          const FitOptions& options);

// The intervals a report gives: the hull of the two above. The curvature
// keeps small and one-sided samples honest, where resampling cannot vary;
// the bootstrap widens where results vary more than the model says (players
// that beat each other in a circle).
std::vector<Interval> rating_intervals(int players, const std::vector<Pairing>& pairings, const FitOptions& options,
                                       int bootstrap_samples, std::uint64_t seed);

}  // namespace slotarena
