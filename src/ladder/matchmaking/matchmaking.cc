#include "ladder/matchmaking/matchmaking.h"

namespace slotladder {

std::optional<Pick> pick_match(const std::vector<Candidate>& versions, const MatchmakingConfig&, std::mt19937_64&) {
  if (versions.size() < 2) return std::nullopt;
  return Pick{versions[0].version, versions[1].version};
}

std::vector<Pick> pick_matches(std::vector<Candidate> versions, int count, double, const MatchmakingConfig& config,
                               std::mt19937_64& random) {
  std::vector<Pick> picks;
  for (int i = 0; i < count; ++i) {
    auto pick = pick_match(versions, config, random);
    if (!pick) break;
    picks.push_back(*pick);
  }
  return picks;
}

}  // namespace slotladder
