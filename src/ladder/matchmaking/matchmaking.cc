#include "ladder/matchmaking/matchmaking.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "arena/stats/portable_random.h"

namespace slotladder {

namespace {

// A uniform number in [0, 1) from the raw 64-bit output: its top 53 bits.
double unit(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

std::size_t uniform_index(std::mt19937_64& random, std::size_t n) {
  return static_cast<std::size_t>(slotarena::index_below(random(), n));
}

// Strictly above the share: at 0.5, 5 crashes in 10 recent games do not count and 6 do.
bool mostly_crashes(const Candidate& c, const MatchmakingConfig& config) {
  return c.recent_games > 0 && static_cast<double>(c.recent_crashes) > config.crash_share * c.recent_games;
}

// Weights ∝ deviation, capped; a version that mostly crashes gets no more
// than the median weight, so its growing deviation cannot win it the queue.
// Picks in a row change neither, so a fill weighs its versions once.
std::vector<double> uncertainty_weights(const std::vector<Candidate>& versions, const MatchmakingConfig& config) {
  std::vector<double> weight(versions.size());
  for (std::size_t k = 0; k < versions.size(); ++k)
    weight[k] = std::max(0.0, std::min(versions[k].rd, config.rd_weight_cap));  // a cap below 0 means no weight
  auto sorted = weight;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted[sorted.size() / 2];
  if (sorted.size() % 2 == 0) median = (median + sorted[sorted.size() / 2 - 1]) / 2;
  for (std::size_t k = 0; k < versions.size(); ++k)
    if (mostly_crashes(versions[k], config)) weight[k] = std::min(weight[k], median);
  return weight;
}

std::size_t pick_by_uncertainty(const std::vector<double>& weight, std::mt19937_64& random) {
  double total = std::accumulate(weight.begin(), weight.end(), 0.0);
  if (!(total > 0)) return uniform_index(random, weight.size());
  double target = unit(random) * total;
  for (std::size_t k = 0; k < weight.size(); ++k) {
    if (target < weight[k]) return k;
    target -= weight[k];
  }
  // Rounding left the target past the end: the last version with a weight.
  for (std::size_t k = weight.size(); k-- > 0;)
    if (weight[k] > 0) return k;
  return weight.size() - 1;
}

std::size_t longest_waiting(const std::vector<Candidate>& versions) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < versions.size(); ++k) {
    const auto& c = versions[k];
    const auto& b = versions[best];
    if (c.waiting_since < b.waiting_since || (c.waiting_since == b.waiting_since && c.version < b.version)) best = k;
  }
  return best;
}

std::size_t pick_first(const std::vector<Candidate>& versions, const std::vector<double>& weights,
                       const MatchmakingConfig& config, std::mt19937_64& random) {
  double way = unit(random);
  if (way < config.share_few) {
    std::vector<std::size_t> few;
    for (std::size_t k = 0; k < versions.size(); ++k)
      if (versions[k].games < config.few_games) few.push_back(k);
    if (!few.empty()) return few[uniform_index(random, few.size())];
  } else if (way < config.share_few + config.share_starving) {
    return longest_waiting(versions);
  }
  return pick_by_uncertainty(weights, random);
}

std::size_t pick_opponent(const std::vector<Candidate>& versions, std::size_t first, const MatchmakingConfig& config,
                          std::mt19937_64& random) {
  const auto& me = versions[first];
  std::vector<std::size_t> others;
  for (std::size_t k = 0; k < versions.size(); ++k)
    if (k != first) others.push_back(k);
  // Each exclusion applies only while it leaves somebody to play; the
  // author's own versions go first, the recent opponents after.
  auto keep_if = [&](auto wanted) {
    std::vector<std::size_t> kept;
    for (auto k : others)
      if (wanted(versions[k])) kept.push_back(k);
    if (!kept.empty()) others = std::move(kept);
  };
  keep_if([&](const Candidate& c) { return me.author.empty() || c.author != me.author; });
  auto recent_end = me.recent_opponents.begin() +
                    std::min<std::ptrdiff_t>(std::max(config.avoid_recent, 0),
                                             static_cast<std::ptrdiff_t>(me.recent_opponents.size()));
  keep_if([&](const Candidate& c) { return std::find(me.recent_opponents.begin(), recent_end, c.version) == recent_end; });
  auto distance = [&](std::size_t k) { return std::abs(versions[k].rating - me.rating); };
  // Only the nearest few are drawn from, and the order is total (no two
  // versions share a name): those few come out as a full sort puts them.
  std::size_t nearest = std::min(others.size(), static_cast<std::size_t>(std::max(config.nearest, 1)));
  std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(nearest), others.end(),
                    [&](std::size_t x, std::size_t y) {
                      if (distance(x) != distance(y)) return distance(x) < distance(y);
                      return versions[x].version < versions[y].version;
                    });
  return others[uniform_index(random, nearest)];
}

std::optional<Pick> pick_with(const std::vector<Candidate>& versions, const std::vector<double>& weights,
                              const MatchmakingConfig& config, std::mt19937_64& random) {
  if (versions.size() < 2) return std::nullopt;
  auto first = pick_first(versions, weights, config, random);
  auto second = pick_opponent(versions, first, config, random);
  return Pick{versions[first].version, versions[second].version};
}

}  // namespace

std::optional<Pick> pick_match(const std::vector<Candidate>& versions, const MatchmakingConfig& config,
                               std::mt19937_64& random) {
  if (versions.size() < 2) return std::nullopt;
  return pick_with(versions, uncertainty_weights(versions, config), config, random);
}

std::vector<Pick> pick_matches(std::vector<Candidate> versions, int count, double now, const MatchmakingConfig& config,
                               std::mt19937_64& random) {
  std::vector<Pick> picks;
  if (versions.size() < 2) return picks;
  const auto weights = uncertainty_weights(versions, config);
  for (int i = 0; i < count; ++i) {
    auto pick = pick_with(versions, weights, config, random);
    if (!pick) break;
    for (auto& c : versions) {
      const std::string* other = c.version == pick->a ? &pick->b : c.version == pick->b ? &pick->a : nullptr;
      if (!other) continue;
      c.waiting_since = now;
      c.recent_opponents.insert(c.recent_opponents.begin(), *other);
      c.recent_opponents.resize(
          std::min(c.recent_opponents.size(), static_cast<std::size_t>(std::max(config.avoid_recent, 0))));
    }
    picks.push_back(*pick);
  }
  return picks;
}

}  // namespace slotladder
