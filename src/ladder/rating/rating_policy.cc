/*
 * Computes ratings by value; only the replays write to their caller's table. rating_at grows the
 * deviation for idle time, and the display, the provisional test and rate_match all start from it,
 * so they agree on a version's deviation at a given moment. rate_match then runs one Glicko-2
 * update per side. A replay feeds each match's result into the next, so the log must come in
 * order.
 */
#include "ladder/rating/rating_policy.h"

#include <algorithm>

namespace slotladder {

namespace {

slotarena::Glicko2Rating glicko(const VersionRating& v) { return {v.rating, v.rd, v.volatility}; }

}  // namespace

VersionRating initial_rating(const RatingConfig& config, double now) {
  return {config.initial_rating, config.initial_rd, config.initial_volatility, now, 0};
}

VersionRating rating_at(const VersionRating& version, double now, const RatingConfig& config) {
  if (!version.rated_at || !(now > *version.rated_at) || !(config.period_seconds > 0)) return version;
  VersionRating grown = version;
  // Periods may be fractional: with period_seconds at 86400, 43200 idle seconds count as 0.5.
  // rated_at stays as it was, so growing the returned copy again would count the same idle time
  // twice.
  grown.rd = slotarena::glicko2_idle_rd(glicko(version), (now - *version.rated_at) / config.period_seconds,
                                        config.max_rd);
  return grown;
}

bool is_provisional(const VersionRating& version, double now, const RatingConfig& config) {
  return rating_at(version, now, config).rd >= config.provisional_rd;
}

DisplayedRating displayed_rating(const VersionRating& version, double now, const RatingConfig& config) {
  auto grown = rating_at(version, now, config);
  return {grown.rating, grown.rd, grown.rating - 2 * grown.rd, grown.rating + 2 * grown.rd,
          grown.rd >= config.provisional_rd};
}

MatchRatings rate_match(const VersionRating& a, const VersionRating& b, const RatedMatch& match,
                        const RatingConfig& config) {
  // A match without a counted game is no rating period: nothing changes.
  if (match.scores_a.empty()) return {a, b};
  const auto a0 = rating_at(a, match.finished, config);
  const auto b0 = rating_at(b, match.finished, config);
  std::vector<slotarena::Glicko2Game> games_a, games_b;
  games_a.reserve(match.scores_a.size());
  games_b.reserve(match.scores_a.size());
  for (double score : match.scores_a) {
    games_a.push_back({b0.rating, b0.rd, score});
    // The same game from b's side: a's 1 becomes 0, and a draw stays 0.5.
    games_b.push_back({a0.rating, a0.rd, 1 - score});
  }
  const slotarena::Glicko2Options options{config.tau};
  auto after = [&](const VersionRating& before, const std::vector<slotarena::Glicko2Game>& games) {
    auto r = slotarena::glicko2_update(glicko(before), games, options);
    VersionRating next = before;
    next.rating = r.rating;
    next.rd = r.rd;
    next.volatility = r.volatility;
    // A result stamped before the last period (clocks of a restored
    // database) must not wind the idle clock back.
    next.rated_at = before.rated_at ? std::max(*before.rated_at, match.finished) : match.finished;
    next.games = before.games + static_cast<long long>(games.size());
    return next;
  };
  return {after(a0, games_a), after(b0, games_b)};
}

void replay_match_log(std::vector<VersionRating>& ratings, std::span<const LoggedMatch> log,
                      const RatingConfig& config) {
  for (const auto& entry : log) {
    // Both results are computed before either is written back. at() throws on an index outside the
    // table, so the plain [] writes below are reached only with valid ones.
    auto next = rate_match(ratings.at(entry.a), ratings.at(entry.b), entry.match, config);
    ratings[entry.a] = next.a;
    ratings[entry.b] = next.b;
  }
}

void replay_match_log(std::vector<VersionRating>& ratings, std::span<const LoggedMatch> log,
                      const RatingConfig& config, std::vector<MatchRatings>& after) {
  // Emptied first so that after[i] belongs to log[i].
  after.clear();
  after.reserve(log.size());
  for (const auto& entry : log) {
    auto next = rate_match(ratings.at(entry.a), ratings.at(entry.b), entry.match, config);
    ratings[entry.a] = next.a;
    ratings[entry.b] = next.b;
    after.push_back(std::move(next));
  }
}

}  // namespace slotladder
