// How the ladder rates its versions with Glicko-2: each match (two games,
// seats swapped) is one rating period for both of its versions, rated
// against the opponent as it stood before the match. A version that does not
// play grows less certain with time: before each period, and whenever the
// leaderboard shows it, its deviation grows by the time since its last
// period. The same functions serve live rating and recompute, so replaying
// the match log in order gives the live numbers exactly.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "arena/stats/glicko2.h"

namespace slotladder {

struct RatingConfig {
  double initial_rating = 1500;
  double initial_rd = 350;
  double initial_volatility = 0.06;
  double tau = 0.5;
  double period_seconds = 86400;  // idle time that adds one period of volatility to the deviation
  double max_rd = 350;            // idle growth never makes a version less certain than a new one
  double provisional_rd = 110;    // provisional while the deviation is at least this
};

// A version's rating as the store keeps it.
struct VersionRating {
  double rating = 1500;
  double rd = 350;
  double volatility = 0.06;
  std::optional<double> rated_at;  // unix seconds of its last period; none before its first
  long long games = 0;             // rated games
};

// A new version's rating (the moment it passed validation starts its idle clock).
VersionRating initial_rating(const RatingConfig& config, double now);

// The rating with idle growth applied up to `now` (the rating itself does
// not move; only the deviation grows). Times before `rated_at` add nothing.
VersionRating rating_at(const VersionRating& version, double now, const RatingConfig& config);

// Provisional while the deviation, grown up to `now`, is at least provisional_rd.
bool is_provisional(const VersionRating& version, double now, const RatingConfig& config);

// What the leaderboard shows: rating ± 2 RD, both grown up to `now`.
struct DisplayedRating {
  double rating = 0;
  double rd = 0;
  double low = 0;   // rating − 2 RD
  double high = 0;  // rating + 2 RD
  bool provisional = true;
};
DisplayedRating displayed_rating(const VersionRating& version, double now, const RatingConfig& config);

// One rated match: the two versions' scores from the first version's side,
// one per game (1, 0.5, 0), and when the result was accepted.
struct RatedMatch {
  std::vector<double> scores_a;
  double finished = 0;
};

struct MatchRatings {
  VersionRating a;
  VersionRating b;
};

// Both versions after one match: idle growth up to `finished`, then one
// Glicko-2 period each against the other's grown pre-match rating.
MatchRatings rate_match(const VersionRating& a, const VersionRating& b, const RatedMatch& match,
                        const RatingConfig& config);

// One entry of the match log, with versions as indices into a table.
struct LoggedMatch {
  std::size_t a = 0;
  std::size_t b = 0;
  RatedMatch match;
};

// Replays the match log in order over `ratings` (each version's starting
// rating, from initial_rating at its activation): recompute.
void replay_match_log(std::vector<VersionRating>& ratings, std::span<const LoggedMatch> log,
                      const RatingConfig& config);
// As above, and each entry's two ratings as it left them, in `after`.
void replay_match_log(std::vector<VersionRating>& ratings, std::span<const LoggedMatch> log,
                      const RatingConfig& config, std::vector<MatchRatings>& after);

}  // namespace slotladder
