// Inside the store: every rated match of the log as the Bradley-Terry refit
// takes it, tallied per pair of versions and per result (see BtTally), kept
// in memory and brought up to date from the log's new entries only, as the
// rating histories are (the log grows only at its end). At a million games
// reading the whole log again for every refit took longer than the fit
// itself; one entry per match took memory in proportion to the log.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/rating/bt_tally.h"

namespace slotladder::store_rows {

class RatedMatches {
 public:
  // Reads the log's entries after the last one seen, then calls `use` with
  // the versions (index → sha, in the order first met in the log) and every
  // rated result so far (under this object's lock: refits take turns).
  template <typename Use>
  void with_caught_up(Database& db, Use&& use) {
    std::lock_guard lock(mutex_);
    catch_up(db);
    use(static_cast<const std::vector<std::string>&>(versions_), tally_.matches());
  }

 private:
  void catch_up(Database& db);

  std::mutex mutex_;
  std::int64_t last_seq_ = 0;
  std::map<std::string, std::size_t> index_;
  std::vector<std::string> versions_;
  BtTally tally_;
};

}  // namespace slotladder::store_rows
