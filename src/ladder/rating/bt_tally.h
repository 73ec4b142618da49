// Rated matches as the Bradley–Terry refit takes them, tallied: one entry
// per pair of versions and per result between them, with how often it
// happened. The refit's bootstrap draws a pairing's matches with
// replacement, so what it needs of them is how often each result came, not
// their order; held so, a ladder's record takes memory in proportion to its
// pairs of versions, not to its matches.
//
// The refit of a tally is the refit of its matches listed pair by pair in
// the order the pairs were first met, and within a pair grouped by result
// in the order the results were first met. The fit and its curvature read
// only sums, so they are those of the matches in their own order too; the
// bootstrap's draws land on the grouped order instead (the same resampling,
// other draws of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ladder/rating/bt_refit.h"

namespace slotladder {

class BtTally {
 public:
  // A match between versions a and b, a's points over its games. A version
  // against itself, or a match without games, says nothing and is left out.
  void add(std::size_t a, std::size_t b, double points_a, int games);

  // Every result tallied so far, each from its lower version's side, as
  // refit_bradley_terry takes them.
  const std::vector<BtMatch>& matches();

 private:
  std::unordered_map<std::uint64_t, std::size_t> pair_of_;
  std::vector<std::vector<BtMatch>> pairs_;  // per pair, its results in the order first met
  std::vector<BtMatch> listed_;
  bool listed_stale_ = false;
};

}  // namespace slotladder
