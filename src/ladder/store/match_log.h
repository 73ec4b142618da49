// Inside the store: the match log as the rating code replays it, read with
// only the columns that takes (for recompute, the Bradley-Terry refit and a
// bot's rating history).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/rating/rating_policy.h"

namespace slotladder::store_rows {

struct LogView {
  std::vector<std::string> versions;  // index → sha
  std::map<std::string, std::size_t> index;
  std::vector<LoggedMatch> log;
  std::vector<std::string> kinds;  // of each log entry
  std::vector<std::int64_t> seqs;  // each log entry's log_seq
  std::int64_t last_seq = 0;       // the last entry's log_seq (`after` when none)
};

// The match log's entries after log_seq `after`, with their games' scores
// from seat_a's side, in log order.
LogView read_log(Database& db, std::int64_t after = 0);

}  // namespace slotladder::store_rows
