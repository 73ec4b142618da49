/*
 * Works out first which replays must stay, the leaders' and each version's newest, and then goes
 * through the games again for old ones that nothing protects. It deletes nothing itself and only
 * returns ids.
 */
#include "ladder/retention/retention.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace slotladder {

std::vector<std::int64_t> replays_to_purge(const std::vector<StoredGame>& games,
                                           const std::vector<std::string>& leaderboard, double now,
                                           const RetentionConfig& config) {
  const double cutoff = now - config.purge_after_days * 86400;
  std::unordered_set<std::string> top(
      leaderboard.begin(),
      leaderboard.begin() + std::min<std::ptrdiff_t>(std::max(config.top_k, 0),
                                                     static_cast<std::ptrdiff_t>(leaderboard.size())));

  // Each version's games, newest first (the id breaks ties of equal times).
  std::unordered_map<std::string, std::vector<const StoredGame*>> by_version;
  for (const auto& g : games) {
    by_version[g.seat0].push_back(&g);
    // A game of a version against itself is listed once, or it would use up two of its keep_last
    // places.
    if (g.seat1 != g.seat0) by_version[g.seat1].push_back(&g);
  }
  std::unordered_set<std::int64_t> kept;
  const auto keep = static_cast<std::size_t>(std::max(config.keep_last, 0));
  for (auto& [version, list] : by_version) {
    auto n = std::min(keep, list.size());
    // Only the first n need to be in order. Games without a replay take places here too.
    std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), list.end(),
                      [](const StoredGame* x, const StoredGame* y) {
                        return x->played != y->played ? x->played > y->played : x->id > y->id;
                      });
    for (std::size_t k = 0; k < n; ++k) kept.insert(list[k]->id);
  }

  std::vector<std::int64_t> purge;
  for (const auto& g : games) {
    // A game played exactly at the cutoff is kept.
    if (!g.has_replay || g.finals || !(g.played < cutoff)) continue;
    if (kept.count(g.id) || top.count(g.seat0) || top.count(g.seat1)) continue;
    purge.push_back(g.id);
  }
  std::sort(purge.begin(), purge.end());
  // unique drops only neighbouring repeats, so the sort must come first.
  purge.erase(std::unique(purge.begin(), purge.end()), purge.end());
  return purge;
}

}  // namespace slotladder
