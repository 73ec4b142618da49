// Inside the store: every rated match of the log as the Bradley-Terry refit
// takes it, kept in memory and brought up to date from the log's new
// entries only, as the rating histories are (the log grows only at its
// end). At a million games reading the whole log again for every refit took
// longer than the fit itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/rating/bt_refit.h"

namespace slotladder::store_rows {

class RatedMatches {
 public:
  struct Snapshot {
    std::vector<std::string> versions;  // index → sha, in the order first met in the log
    std::vector<BtMatch> matches;
  };
  // Reads the log's entries after the last one seen, then calls `use` with
  // every rated match so far (under this object's lock: refits take turns).
  template <typename Use>
  void with_caught_up(Database& db, Use&& use) {
    std::lock_guard lock(mutex_);
    catch_up(db);
    use(std::as_const(snapshot_));
  }

 private:
  void catch_up(Database& db);

  std::mutex mutex_;
  std::int64_t last_seq_ = 0;
  std::map<std::string, std::size_t> index_;
  Snapshot snapshot_;
};

}  // namespace slotladder::store_rows
