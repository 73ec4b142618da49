// Every version's rating as the log's replay leaves it, and the rating
// histories of the versions whose bot pages were viewed last, kept in
// memory: replayed once from the match log with the rating code recompute
// uses, then brought up to date from the log's new entries only. The log
// only ever grows at its end (an entry's place is given when its result is
// accepted, under the writers' lock), so the histories found so are those a
// replay from scratch finds.
//
// A history has two points per rated match of its version, so all of them
// would take memory in proportion to the log (about 32 MB for a million
// games): only up to `kept_points` points are held, the versions viewed
// least recently let go first. A version asked for again is replayed from
// the log, with the others held, once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/rating/rating_policy.h"
#include "ladder/store/records.h"

namespace slotladder {

class RatingHistories {
 public:
  explicit RatingHistories(std::size_t kept_points) : kept_points_(kept_points) {}

  // Replays the log's entries after the last one seen.
  void catch_up(Database& db, const RatingConfig& config);
  // The histories of `versions` as of now (each starts at its activation;
  // versions never activated have none).
  std::map<std::string, std::vector<RatingPoint>> of(Database& db, const RatingConfig& config,
                                                     const std::vector<std::string>& versions);
  // The points held now (never more than `kept_points` once a call ends).
  std::size_t held_points() {
    std::lock_guard lock(mutex_);
    return held_points_;
  }

 private:
  struct Held {
    std::vector<RatingPoint> points;
    std::uint64_t viewed = 0;  // when last asked for, on this object's own count
  };
  void catch_up_locked(Database& db, const RatingConfig& config);
  // Starts again from an empty log, holding the histories of `shas`.
  void restart_holding(const std::vector<std::string>& shas);
  void let_go_beyond_budget();

  const std::size_t kept_points_;
  std::mutex mutex_;
  std::int64_t last_seq_ = 0;
  std::map<std::string, std::size_t> index_;
  std::vector<std::string> versions_;
  std::vector<VersionRating> ratings_;
  std::unordered_map<std::string, Held> held_;
  std::vector<Held*> held_at_;  // per version index: its held history, or none
  std::size_t held_points_ = 0;
  std::uint64_t views_ = 0;
};

}  // namespace slotladder
