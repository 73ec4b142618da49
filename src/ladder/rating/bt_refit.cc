#include "ladder/rating/bt_refit.h"

#include <unordered_map>
#include <utility>

#include "arena/stats/bradley_terry.h"

namespace slotladder {

std::vector<BtRating> refit_bradley_terry(std::size_t versions, std::span<const BtMatch> matches,
                                          const BtConfig& config) {
  std::vector<BtRating> out(versions);
  // Only versions with rated games enter the fit: one without games would
  // sit at the prior's zero and pull the pool's mean towards it.
  auto counts = [versions](const BtMatch& m) {
    return m.a != m.b && m.games > 0 && m.count > 0 && m.a < versions && m.b < versions;
  };
  std::vector<int> player(versions, -1);
  for (const auto& m : matches)
    if (counts(m)) player[m.a] = player[m.b] = 0;
  int players = 0;
  for (auto& p : player)
    if (p == 0) p = players++;
  if (players == 0) return out;

  // Each match is one game pair of its pairing, from the lower player's side.
  std::vector<slotarena::Pairing> pairings;
  std::unordered_map<std::uint64_t, std::size_t> pairing_of;
  for (const auto& m : matches) {
    if (!counts(m)) continue;
    int i = player[m.a], j = player[m.b];
    double points = m.points_a;
    if (i > j) {
      std::swap(i, j);
      points = m.games - points;
    }
    auto key = (static_cast<std::uint64_t>(i) << 32) | static_cast<std::uint32_t>(j);
    auto [it, added] = pairing_of.try_emplace(key, pairings.size());
    if (added) pairings.push_back({i, j, {}});
    pairings[it->second].pairs.push_back({points, m.games, m.count});
  }

  slotarena::FitOptions options;
  options.prior_draws = config.prior_draws;
  auto ratings = slotarena::fit_bradley_terry(players, pairings, options);
  auto intervals = slotarena::rating_intervals(players, pairings, options, config.bootstrap_samples, config.seed);
  for (std::size_t v = 0; v < versions; ++v) {
    if (player[v] < 0) continue;
    auto k = static_cast<std::size_t>(player[v]);
    out[v] = {ratings[k], intervals[k].low, intervals[k].high};
  }
  return out;
}

}  // namespace slotladder
