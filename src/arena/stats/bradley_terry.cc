#include "arena/stats/bradley_terry.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "arena/stats/portable_random.h"
#include "arena/stats/two_player_stats.h"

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

using Matrix = std::vector<std::vector<double>>;

// The inverse of a symmetric positive definite matrix, through its Cholesky
// factor; empty when the matrix is not positive definite.
std::optional<Matrix> inverse_spd(Matrix a) {
  auto n = a.size();
  // Lower triangle of a becomes L with a = L·Lᵀ.
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j][j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j][k] * a[j][k];
    if (!(d > 1e-300)) return std::nullopt;
    a[j][j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < n; ++i) {
      double v = a[i][j];
      for (std::size_t k = 0; k < j; ++k) v -= a[i][k] * a[j][k];
      a[i][j] = v / a[j][j];
    }
  }
  Matrix out(n, std::vector<double>(n, 0.0));
  std::vector<double> y(n);
  for (std::size_t col = 0; col < n; ++col) {
    for (std::size_t i = 0; i < n; ++i) {  // L·y = e_col
      double v = i == col ? 1.0 : 0.0;
      for (std::size_t k = 0; k < i; ++k) v -= a[i][k] * y[k];
      y[i] = v / a[i][i];
    }
    for (std::size_t i = n; i-- > 0;) {  // Lᵀ·x = y
      double v = y[i];
      for (std::size_t k = i + 1; k < n; ++k) v -= a[k][i] * out[k][col];
      out[i][col] = v / a[i][i];
    }
  }
  return out;
}

// The probability that strength a beats strength b, from natural-log strengths.
double win_probability(double a, double b) { return 1.0 / (1.0 + std::exp(b - a)); }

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

std::vector<Interval> curvature_intervals(int players, const std::vector<Pairing>& pairings,
                                          const FitOptions& options) {
  auto n = static_cast<std::size_t>(players);
  std::vector<Interval> out(n);
  if (n == 0) return out;
  std::vector<double> log_gamma(n, 0.0);
  auto totals = totals_of(pairings);
  fit(log_gamma, totals, options);
  for (double x : log_gamma)
    if (std::abs(x) >= 1e3) return out;
  // Minus the Hessian of the log-posterior in natural-log strengths. A draw
  // counts as half a win, so every game adds p(1 - p) whatever its result.
  Matrix information(n, std::vector<double>(n, 0.0));
  for (const auto& t : totals) {
    auto i = static_cast<std::size_t>(t.i), j = static_cast<std::size_t>(t.j);
    double p = win_probability(log_gamma[i], log_gamma[j]);
    double w = t.games * p * (1 - p);
    information[i][i] += w;
    information[j][j] += w;
    information[i][j] -= w;
    information[j][i] -= w;
  }
  for (std::size_t k = 0; k < n; ++k) {
    double q = win_probability(log_gamma[k], 0.0);
    information[k][k] += options.prior_draws * q * (1 - q);
  }
  if (options.prior_draws <= 0) {
    // Without a prior only differences are determined: the matrix is
    // singular along "all strengths up by the same amount". Adding a
    // multiple of 1·1ᵀ makes it invertible without changing the variance of
    // anything measured against the pool mean.
    double scale = 0;
    for (std::size_t k = 0; k < n; ++k) scale += information[k][k] / static_cast<double>(n);
    for (auto& row : information)
      for (auto& x : row) x += scale > 0 ? scale : 1.0;
  }
  auto covariance = inverse_spd(std::move(information));
  if (!covariance) return out;
  // Each rating is measured against the pool mean: its contrast is
  // e_k - 1/n, and its variance C_kk - 2/n·Σ_b C_kb + 1/n²·Σ_ab C_ab.
  double size = static_cast<double>(n), total = 0;
  std::vector<double> row_sum(n, 0.0);
  for (std::size_t a = 0; a < n; ++a) {
    for (double x : (*covariance)[a]) row_sum[a] += x;
    total += row_sum[a];
  }
  auto ratings = centred_ratings(log_gamma);
  for (std::size_t k = 0; k < n; ++k) {
    double variance = (*covariance)[k][k] - 2 * row_sum[k] / size + total / (size * size);
    double half = kZ95 * std::sqrt(std::max(variance, 0.0)) * kEloPerLog;
    out[k] = {*ratings[k] - half, *ratings[k] + half};
  }
  return out;
}

std::vector<Interval> rating_intervals(int players, const std::vector<Pairing>& pairings, const FitOptions& options,
                                       int bootstrap_samples, std::uint64_t seed) {
  auto hull = curvature_intervals(players, pairings, options);
  auto resampled = bootstrap_intervals(players, pairings, options, bootstrap_samples, seed);
  for (std::size_t k = 0; k < hull.size(); ++k) {
    auto widen = [](std::optional<double>& end, const std::optional<double>& other, auto pick) {
      if (end && other) end = pick(*end, *other);
    };
    widen(hull[k].low, resampled[k].low, [](double a, double b) { return std::min(a, b); });
    widen(hull[k].high, resampled[k].high, [](double a, double b) { return std::max(a, b); });
  }
  return hull;
}

}  // namespace slotarena
