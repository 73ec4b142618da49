// Which stored replays may be deleted. Records and ratings are never purged;
// only a game's replay file is. A replay is kept when it is
//   - younger than purge_after_days,
//   - among the last keep_last games of either of its versions,
//   - a game of one of the top_k versions of the leaderboard, or
//   - a finals game (a finals table links to every one of its games).
// Everything else with a replay may go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace slotladder {

struct RetentionConfig {
  int keep_last = 50;
  int top_k = 10;
  double purge_after_days = 30;
};

struct StoredGame {
  std::int64_t id = 0;
  std::string seat0;
  std::string seat1;
  double played = 0;  // unix seconds
  bool has_replay = true;
  bool finals = false;
};

// `leaderboard` is the active versions, best first (only the first top_k
// count). Returns the ids whose replays may be purged, in ascending order.
std::vector<std::int64_t> replays_to_purge(const std::vector<StoredGame>& games,
                                           const std::vector<std::string>& leaderboard, double now,
                                           const RetentionConfig& config);

}  // namespace slotladder
