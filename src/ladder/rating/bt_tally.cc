/*
 * Folds each match into a count under its pair and result, and flattens the counts into one list
 * only when matches() is called after a change.
 */
#include "ladder/rating/bt_tally.h"

#include <utility>

namespace slotladder {

void BtTally::add(std::size_t a, std::size_t b, double points_a, int games) {
  if (a == b || games <= 0) return;
  // Both orders of a pair share one entry: a=5, b=2 with 0.5 points of 2 games becomes 2 against 5
  // with 1.5.
  if (a > b) {
    std::swap(a, b);
    points_a = games - points_a;
  }
  auto key = (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b);
  auto [at, added] = pair_of_.try_emplace(key, pairs_.size());
  if (added) pairs_.emplace_back();
  auto& results = pairs_[at->second];
  listed_stale_ = true;
  // A handful of distinct results per pair: a scan finds them.
  for (auto& r : results)
    if (r.points_a == points_a && r.games == games) {
      ++r.count;
      return;
    }
  results.push_back({a, b, points_a, games, 1});
}

const std::vector<BtMatch>& BtTally::matches() {
  if (!listed_stale_) return listed_;
  listed_.clear();
  for (const auto& results : pairs_) listed_.insert(listed_.end(), results.begin(), results.end());
  listed_stale_ = false;
  return listed_;
}

}  // namespace slotladder
