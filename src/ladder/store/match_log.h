// Inside the store: the match log as the rating code replays it, read with
// only the columns that takes (for recompute, the Bradley-Terry refit and a
// bot's rating history).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/rating/rating_policy.h"

namespace slotladder::store_rows {

// The log is read a slice at a time: a query's rows (two per entry, each
// column as text) take several times the memory of the view made of them,
// and the whole log in one query put the server's memory, during a refit,
// in proportion to the log (about 1 KB per entry).
inline constexpr std::int64_t kSliceEntries = 10000;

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
LogView read_log(Database& db, std::int64_t after = 0, std::int64_t entries_per_slice = kSliceEntries);

// The same entries, a slice at a time, each slice a view of its own (its
// version indices its own too): for a reader that keeps only what it makes
// of them, so that its memory does not grow with the log it reads.
void read_log_slices(Database& db, std::int64_t after, const std::function<void(const LogView& slice)>& each,
                     std::int64_t entries_per_slice = kSliceEntries);

}  // namespace slotladder::store_rows
