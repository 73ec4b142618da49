#include "ladder/rating/rating_policy.h"

namespace slotladder {

VersionRating initial_rating(const RatingConfig& config, double now) {
  return {config.initial_rating, config.initial_rd, config.initial_volatility, now, 0};
}

VersionRating rating_at(const VersionRating& version, double, const RatingConfig&) { return version; }

bool is_provisional(const VersionRating& version, double now, const RatingConfig& config) {
  return rating_at(version, now, config).rd >= config.provisional_rd;
}

DisplayedRating displayed_rating(const VersionRating& version, double now, const RatingConfig& config) {
  auto grown = rating_at(version, now, config);
  return {grown.rating, grown.rd, grown.rating - 2 * grown.rd, grown.rating + 2 * grown.rd,
          grown.rd >= config.provisional_rd};
}

MatchRatings rate_match(const VersionRating& a, const VersionRating& b, const RatedMatch&, const RatingConfig&) {
  return {a, b};
}

void replay_match_log(std::vector<VersionRating>& ratings, std::span<const LoggedMatch> log,
                      const RatingConfig& config) {
  for (const auto& entry : log) {
    auto next = rate_match(ratings.at(entry.a), ratings.at(entry.b), entry.match, config);
    ratings[entry.a] = next.a;
    ratings[entry.b] = next.b;
  }
}

}  // namespace slotladder
