#include "arena/stats/bradley_terry.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "arena/stats/portable_random.h"

namespace slotarena {

namespace {

// Per pairing, the totals the MM update needs.
struct Totals {
  int i, j;
  double points_i;  // i's points against j
  double games;
};

std::vector<Totals> totals_of(const std::vector<Pairing>& pairings) {
  std::vector<Totals> out;
  out.reserve(pairings.size());
  for (const auto& pr : pairings) {
    Totals t{pr.i, pr.j, 0, 0};
    for (const auto& p : pr.pairs) {
      t.points_i += p.points;
      t.games += p.games;
    }
    out.push_back(t);
  }
  return out;
}

// Fits natural-log strengths in place, starting from their current values.
void fit(std::vector<double>& log_gamma, const std::vector<Totals>& totals, const FitOptions& options) {
  auto n = log_gamma.size();
  std::vector<double> score(n), gamma(n), denominator(n);
  for (const auto& t : totals) {
    score[t.i] += t.points_i;
    score[t.j] += t.games - t.points_i;
  }
  for (int sweep = 0; sweep < options.max_sweeps; ++sweep) {
    for (std::size_t k = 0; k < n; ++k) {
      gamma[k] = std::exp(log_gamma[k]);
      denominator[k] = options.prior_draws / (gamma[k] + 1);
    }
    for (const auto& t : totals) {
      double share = t.games / (gamma[t.i] + gamma[t.j]);
      denominator[t.i] += share;
      denominator[t.j] += share;
    }
    double largest_change = 0;
    double mean = 0;
    for (std::size_t k = 0; k < n; ++k) {
      double numerator = score[k] + options.prior_draws / 2;
      // A player without games or points keeps a finite, very low strength.
      double next = denominator[k] > 0 && numerator > 0 ? std::log(numerator / denominator[k]) : -1e3;
      next = std::clamp(next, -1e3, 1e3);
      largest_change = std::max(largest_change, std::abs(next - log_gamma[k]));
      log_gamma[k] = next;
      mean += next;
    }
    // Without the prior nothing anchors the scale: keep the geometric mean 1.
    if (options.prior_draws <= 0)
      for (auto& x : log_gamma) x -= mean / static_cast<double>(n);
    if (largest_change < options.tolerance) break;
  }
}

constexpr double kEloPerLog = 400.0 / 2.302585092994046;

std::vector<std::optional<double>> centred_ratings(const std::vector<double>& log_gamma) {
  std::vector<std::optional<double>> out(log_gamma.size());
  double mean = 0;
  for (double x : log_gamma) mean += x;
  mean /= static_cast<double>(std::max<std::size_t>(log_gamma.size(), 1));
  for (std::size_t k = 0; k < log_gamma.size(); ++k)
    if (log_gamma[k] > -1e3) out[k] = (log_gamma[k] - mean) * kEloPerLog;
  return out;
}

double percentile(std::vector<double>& values, double q) {
  std::sort(values.begin(), values.end());
  double position = q * static_cast<double>(values.size() - 1);
  auto below = static_cast<std::size_t>(position);
  auto above = std::min(below + 1, values.size() - 1);
  double fraction = position - static_cast<double>(below);
  return values[below] + (values[above] - values[below]) * fraction;
}

}  // namespace

std::vector<std::optional<double>> fit_bradley_terry(int players, const std::vector<Pairing>& pairings,
                                                     const FitOptions& options) {
  std::vector<double> log_gamma(static_cast<std::size_t>(players), 0.0);
  fit(log_gamma, totals_of(pairings), options);
  return centred_ratings(log_gamma);
}

std::vector<Interval> bootstrap_intervals(int players, const std::vector<Pairing>& pairings,
                                          const FitOptions& options, int samples, std::uint64_t seed) {
  auto n = static_cast<std::size_t>(players);
  std::vector<Interval> out(n);
  if (samples <= 1 || n == 0) return out;
  std::vector<double> full(n, 0.0);
  auto totals = totals_of(pairings);
  fit(full, totals, options);
  std::mt19937_64 rng(seed);
  std::vector<std::vector<double>> drawn(n);
  std::vector<double> log_gamma;
  for (int s = 0; s < samples; ++s) {
    for (std::size_t k = 0; k < pairings.size(); ++k) {
      const auto& pairs = pairings[k].pairs;
      totals[k].points_i = totals[k].games = 0;
      for (std::size_t m = 0; m < pairs.size(); ++m) {
        const auto& p = pairs[index_below(rng(), pairs.size())];
        totals[k].points_i += p.points;
        totals[k].games += p.games;
      }
    }
    log_gamma = full;
    fit(log_gamma, totals, options);
    auto ratings = centred_ratings(log_gamma);
    for (std::size_t k = 0; k < n; ++k)
      if (ratings[k]) drawn[k].push_back(*ratings[k]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    // A player that sank to zero strength in some refits has no interval.
    if (drawn[k].size() != static_cast<std::size_t>(samples)) continue;
    out[k].low = percentile(drawn[k], 0.025);
    out[k].high = percentile(drawn[k], 0.975);
  }
  return out;
}

}  // namespace slotarena
