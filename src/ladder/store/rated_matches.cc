/*
 * Folds the log's new entries into the running tally of rated results, slice by slice, under the
 * lock its caller holds.
 */
#include "ladder/store/rated_matches.h"

#include "ladder/store/match_log.h"
#include "ladder/store/records.h"

namespace slotladder::store_rows {

void RatedMatches::catch_up(Database& db) {
  read_log_slices(db, last_seq_, [&](const LogView& slice) {
    // The slice's version indices are its own: mapped to ours.
    std::vector<std::size_t> ours(slice.versions.size());
    for (std::size_t k = 0; k < slice.versions.size(); ++k) {
      // A new sha gets the next free position, which push_back then fills; a known one keeps the
      // index its earlier tallies use.
      auto [at, added] = index_.emplace(slice.versions[k], versions_.size());
      if (added) versions_.push_back(slice.versions[k]);
      ours[k] = at->second;
    }
    for (std::size_t k = 0; k < slice.log.size(); ++k) {
      if (slice.kinds[k] != kRated) continue;
      const auto& entry = slice.log[k];
      // Scores of 1 and 0.5 are tallied as 1.5 points from 2 games.
      double points = 0;
      for (double s : entry.match.scores_a) points += s;
      tally_.add(ours[entry.a], ours[entry.b], points, static_cast<int>(entry.match.scores_a.size()));
    }
    last_seq_ = slice.last_seq;
  });
}

}  // namespace slotladder::store_rows
