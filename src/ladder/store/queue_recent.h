// Inside the store: each version's recent past as the matchmaker weighs it,
// its last opponents and its last games' crashes. On a large ladder reading
// that again for every queue fill (a window of tens of thousands of matches)
// takes longer than the workers need to drain the queue, so it is kept in
// memory: read once from a window of the newest matches, then brought up to
// date from the matches and games stored since.
//
// Reading only the rows past the last id seen is enough because every
// writer holds the database's writers' lock until it commits: ids become
// visible in increasing order, and no row can appear later below one
// already read.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/matchmaking/matchmaking.h"

namespace slotladder::store_rows {

// Games looked back on for the crash rule, per version.
inline constexpr int kRecentGames = 20;

class RecentPast {
 public:
  // `opponents`: how many last opponents to keep per version; `games`: how
  // many last games the crash rule looks at.
  RecentPast(int opponents, int games) : opponents_(opponents), games_(games) {}

  // Reads what was stored since the last call (on the first, the newest
  // `first_window` matches and their games), then sets each candidate's
  // recent opponents, newest first, and its recent games and crashes.
  void fill_in(Database& db, std::int64_t first_window, std::vector<Candidate>& candidates);

 private:
  struct Past {
    std::vector<std::pair<std::int64_t, std::string>> opponents;  // (match id, opponent), newest first
    std::vector<std::pair<std::int64_t, bool>> games;             // (game id, lost by its own failure), newest first
  };
  void catch_up(Database& db, std::int64_t first_window);
  void add_match(std::int64_t id, const std::string& a, const std::string& b);
  void add_game(std::int64_t id, const std::string& seat, const std::optional<std::string>& failure);

  const int opponents_;
  const int games_;
  std::mutex mutex_;
  bool read_ = false;
  std::int64_t last_match_ = 0;
  std::int64_t last_game_ = 0;
  std::unordered_map<std::string, Past> past_;
};

}  // namespace slotladder::store_rows
