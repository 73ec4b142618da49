#include "ladder/store/rated_matches.h"

#include "ladder/store/match_log.h"
#include "ladder/store/records.h"

namespace slotladder::store_rows {

void RatedMatches::catch_up(Database& db) {
  LogView view = read_log(db, last_seq_);
  // The new entries' version indices are the view's own: mapped to ours.
  std::vector<std::size_t> ours(view.versions.size());
  for (std::size_t k = 0; k < view.versions.size(); ++k) {
    auto [at, added] = index_.emplace(view.versions[k], versions_.size());
    if (added) versions_.push_back(view.versions[k]);
    ours[k] = at->second;
  }
  for (std::size_t k = 0; k < view.log.size(); ++k) {
    if (view.kinds[k] != kRated) continue;
    const auto& entry = view.log[k];
    double points = 0;
    for (double s : entry.match.scores_a) points += s;
    tally_.add(ours[entry.a], ours[entry.b], points, static_cast<int>(entry.match.scores_a.size()));
  }
  last_seq_ = view.last_seq;
}

}  // namespace slotladder::store_rows
