// Which versions play next: a pure rule over a snapshot of the active
// versions and a seeded random source, so it can be tested as a rule over
// many draws.
//
// The first version of a pairing is chosen in three ways:
//   - with probability share_few, among versions with fewer than few_games
//     rated games (placement: a new version plays often while it is uncertain);
//   - with probability share_starving, the version that has waited longest;
//   - otherwise in proportion to its deviation, capped at rd_weight_cap, and
//     at the median weight for a version whose recent games are mostly its
//     crashes (so a version that keeps crashing cannot take every game).
// When no version has few games, the third way is used. Its opponent is drawn
// uniformly from the `nearest` versions closest in rating, leaving out its own
// author's versions while any other version remains, and then its last
// `avoid_recent` opponents while any other remains.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace slotladder {

struct MatchmakingConfig {
  int few_games = 30;
  double share_few = 0.5;
  double share_starving = 0.05;
  double rd_weight_cap = 350;
  double crash_share = 0.5;  // recent games lost by crashing above this share: weight capped at the median
  int nearest = 5;
  int avoid_recent = 3;
};

// One active version as the matchmaker sees it.
struct Candidate {
  std::string version;
  std::string author;
  double rating = 1500;
  double rd = 350;  // with idle growth up to now
  long long games = 0;       // rated games
  double waiting_since = 0;  // unix seconds since it was last paired (or activated)
  std::vector<std::string> recent_opponents;  // newest first
  int recent_games = 0;    // games counted for the crash rule
  int recent_crashes = 0;  // of those, lost by its own crash, time-out, start or invalid output
};

struct Pick {
  std::string a;
  std::string b;
};

// Draws every random number from `random`, through the portable index and
// unit helpers, so that a seed gives the same pairings everywhere. None when
// fewer than two versions are active.
std::optional<Pick> pick_match(const std::vector<Candidate>& versions, const MatchmakingConfig& config,
                               std::mt19937_64& random);

// `count` picks in a row, as a queue fill makes them: after each pick both
// versions' waiting_since becomes `now` and each goes first in the other's
// recent opponents (kept to the last avoid_recent).
std::vector<Pick> pick_matches(std::vector<Candidate> versions, int count, double now,
                               const MatchmakingConfig& config, std::mt19937_64& random);

}  // namespace slotladder
