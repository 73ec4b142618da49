// The settled rating: the arena's Bradley–Terry fit, with intervals, over
// every rated game of the ladder. Each match is one game pair, so the
// bootstrap resamples whole matches as the arena resamples game pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace slotladder {

struct BtConfig {
  double prior_draws = 2;        // keeps a version that won or lost everything finite
  int bootstrap_samples = 100;   // 0: curvature intervals only
  std::uint64_t seed = 1;        // the same games and seed give the same intervals
};

// One rated match between versions a and b (indices into the version table):
// a's points over its games; or `count` such matches one after another.
struct BtMatch {
  std::size_t a = 0;
  std::size_t b = 0;
  double points_a = 0;
  int games = 0;
  std::int64_t count = 1;
};

// A version's fit, in Elo centred on the mean of the versions fitted; empty
// for a version without rated games.
struct BtRating {
  std::optional<double> bt;
  std::optional<double> bt_low;
  std::optional<double> bt_high;
};

// One entry per version (0 .. versions−1).
std::vector<BtRating> refit_bradley_terry(std::size_t versions, std::span<const BtMatch> matches,
                                          const BtConfig& config);

}  // namespace slotladder
