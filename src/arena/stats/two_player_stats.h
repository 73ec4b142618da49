// What a match of many games says about two players: score, Elo with its 95%
// interval (per game, or per seat-swapped pair), normalized Elo, the
// likelihood of superiority. Pure functions; a quantity the data cannot give
// (a score of 0 or 1 has no Elo, a zero spread has no interval, no games have
// nothing) is an empty optional, never NaN or infinity.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace slotarena {

// Results of one player against another, from the first player's side.
struct Wdl {
  std::int64_t wins = 0;
  std::int64_t draws = 0;
  std::int64_t losses = 0;
  std::int64_t games() const { return wins + draws + losses; }
};

// Per seat-swapped pair, the first player's pair score in quarters: LL, LD
// (or DL), WL or DD, WD (or DW), WW.
struct Penta {
  std::array<std::int64_t, 5> counts{};
  std::int64_t pairs() const { return counts[0] + counts[1] + counts[2] + counts[3] + counts[4]; }
};

// The score of each outcome: of a game (loss, draw, win) and of a pair (the
// five kinds of Penta, in its order).
inline constexpr double kGameScores[] = {0.0, 0.5, 1.0};
inline constexpr double kPairScores[] = {0.0, 0.25, 0.5, 0.75, 1.0};

struct EloSummary {
  std::int64_t games = 0;  // games behind the figures (twice the pairs for pentanomial counts)
  std::optional<double> score;
  std::optional<double> elo;
  std::optional<double> elo_pm;  // half the width of the 95% interval
  // The ends of the 95% interval: elo ∓ elo_pm; or, at a score of 0 or 1
  // (no Elo), the one end the exact interval of the score gives, the open
  // side empty.
  std::optional<double> elo_lower;
  std::optional<double> elo_upper;
  std::optional<double> nelo;
  std::optional<double> nelo_pm;
  std::optional<double> los;  // 0..1
  std::optional<double> draw_ratio;  // drawn games, or drawn pairs (WL or DD) for pentanomial counts
};

// Φ⁻¹(0.975): the two-sided 95% normal quantile.
inline constexpr double kZ95 = 1.959963984540054;
// Elo points per unit of natural-log odds, times two: the nElo scale.
inline constexpr double kNeloScale = 800.0 / 2.302585092994046;

// At a perfect score over `units` independent games (or pairs), the lower
// end of the two-sided 95% Clopper–Pearson interval of the score:
// 0.025^(1/units). It holds for any score between 0 and 1, draws included,
// as a unit scores 1 at most as often as its mean. Mirrored, 1 minus it
// bounds a score of 0 from above. The two-sided level keeps "Elo > x" the
// end of the same 95% interval the other scores get.
double perfect_score_bound(double units);

// elo(s) = -400 log10(1/s - 1); empty for s outside (0, 1).
std::optional<double> elo_of_score(double s);

EloSummary trinomial(const Wdl& wdl);
EloSummary pentanomial(const Penta& penta);

}  // namespace slotarena
