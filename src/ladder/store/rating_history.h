// Every version's rating history, kept in memory: replayed once from the
// match log with the rating code recompute uses, then brought up to date
// from the log's new entries only. The log only ever grows at its end (an
// entry's place is given when its result is accepted, under the writers'
// lock), so the histories found so are those a replay from scratch finds.
// A bot's page reads its versions' histories from here instead of reading
// the whole log again. Two points per rated match: about 32 MB for a
// million games.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/rating/rating_policy.h"
#include "ladder/store/records.h"

namespace slotladder {

class RatingHistories {
 public:
  // Replays the log's entries after the last one seen.
  void catch_up(Database& db, const RatingConfig& config);
  // The histories of `versions` as of now (each starts at its activation;
  // versions never activated have none).
  std::map<std::string, std::vector<RatingPoint>> of(Database& db, const RatingConfig& config,
                                                     const std::vector<std::string>& versions);

 private:
  void catch_up_locked(Database& db, const RatingConfig& config);

  std::mutex mutex_;
  std::int64_t last_seq_ = 0;
  std::map<std::string, std::size_t> index_;
  std::vector<std::string> versions_;
  std::vector<VersionRating> ratings_;
  std::vector<std::vector<RatingPoint>> points_;
};

}  // namespace slotladder
