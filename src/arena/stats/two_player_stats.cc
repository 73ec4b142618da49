#include "arena/stats/two_player_stats.h"

#include <cmath>
#include <span>

namespace slotarena {

namespace {

// A discrete distribution of per-unit scores (per game or per pair).
struct Outcomes {
  std::span<const double> scores;
  std::span<const double> counts;
};

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The interval of a transformed score: the half-distance between the images
// of s - z·se and s + z·se; empty when either end has no image.
template <class F>
std::optional<double> half_width(F transform, double s, double se) {
  if (se <= 0) return std::nullopt;
  auto low = transform(s - kZ95 * se);
  auto high = transform(s + kZ95 * se);
  if (!low || !high) return std::nullopt;
  return (*high - *low) / 2;
}

// `units` is the number of games (trinomial) or pairs (pentanomial);
// `per_game_variance` turns the unit variance into a per-game one.
EloSummary summarise(Outcomes o, double units, double per_game_factor, std::int64_t games) {
  EloSummary out;
  out.games = games;
  if (units <= 0) return out;
  double s = 0;
  for (std::size_t k = 0; k < o.scores.size(); ++k) s += o.counts[k] / units * o.scores[k];
  double variance = 0;
  for (std::size_t k = 0; k < o.scores.size(); ++k)
    variance += o.counts[k] / units * (o.scores[k] - s) * (o.scores[k] - s);
  double se = std::sqrt(variance / units);
  out.score = s;
  out.elo = elo_of_score(s);
  if (out.elo) out.elo_pm = half_width(elo_of_score, s, se);
  if (out.elo && out.elo_pm) {
    out.elo_lower = *out.elo - *out.elo_pm;
    out.elo_upper = *out.elo + *out.elo_pm;
  } else if (s == 1) {
    out.elo_lower = elo_of_score(perfect_score_bound(units));
  } else if (s == 0) {
    // elo(1 - s) = -elo(s), without losing 1 - bound to rounding.
    if (auto bound = elo_of_score(perfect_score_bound(units))) out.elo_upper = -*bound;
  }
  double sigma_game = std::sqrt(variance * per_game_factor);
  if (sigma_game > 0) {
    auto nelo = [&](double x) -> std::optional<double> { return (x - 0.5) / sigma_game * kNeloScale; };
    out.nelo = nelo(s);
    out.nelo_pm = kZ95 * kNeloScale / std::sqrt(static_cast<double>(games));
    out.los = normal_cdf((s - 0.5) / se);
  } else if (s != 0.5) {
    // No spread at all: every unit scored the same, so the sign is certain.
    out.los = s > 0.5 ? 1.0 : 0.0;
  }
  return out;
}

}  // namespace

double perfect_score_bound(double units) { return std::pow(0.025, 1 / units); }

std::optional<double> elo_of_score(double s) {
  if (!(s > 0 && s < 1)) return std::nullopt;
  return -400.0 * std::log10(1.0 / s - 1.0);
}

EloSummary trinomial(const Wdl& wdl) {
  const double counts[] = {static_cast<double>(wdl.losses), static_cast<double>(wdl.draws),
                           static_cast<double>(wdl.wins)};
  auto games = wdl.games();
  auto out = summarise({kGameScores, counts}, static_cast<double>(games), 1.0, games);
  if (games > 0) out.draw_ratio = static_cast<double>(wdl.draws) / static_cast<double>(games);
  return out;
}

EloSummary pentanomial(const Penta& penta) {
  double counts[5];
  for (int k = 0; k < 5; ++k) counts[k] = static_cast<double>(penta.counts[k]);
  auto pairs = penta.pairs();
  auto out = summarise({kPairScores, counts}, static_cast<double>(pairs), 2.0, 2 * pairs);
  if (pairs > 0) out.draw_ratio = counts[2] / static_cast<double>(pairs);
  return out;
}

}  // namespace slotarena
