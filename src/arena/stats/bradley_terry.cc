#include "arena/stats/bradley_terry.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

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

// How many pairs a result stands for (a count below one: none).
std::uint64_t times(const PairResult& p) { return p.count > 0 ? static_cast<std::uint64_t>(p.count) : 0; }

std::vector<Totals> totals_of(const std::vector<Pairing>& pairings) {
  std::vector<Totals> out;
  out.reserve(pairings.size());
  for (const auto& pr : pairings) {
    Totals t{pr.i, pr.j, 0, 0};
    for (const auto& p : pr.pairs) {
      // Whole halves times a count are exact: the same sums as adding them one by one.
      t.points_i += p.points * static_cast<double>(times(p));
      t.games += static_cast<double>(static_cast<std::uint64_t>(std::max(p.games, 0)) * times(p));
    }
    out.push_back(t);
  }
  return out;
}

// The probability that strength a beats strength b, from natural-log strengths.
double win_probability(double a, double b) { return 1.0 / (1.0 + std::exp(b - a)); }

// The log-posterior of natural-log strengths: the games' likelihood times
// the prior's virtual draws against a fixed 0.
double log_posterior(const std::vector<double>& theta, const std::vector<Totals>& totals, double prior_draws) {
  double sum = 0;
  for (const auto& t : totals) {
    double d = theta[t.j] - theta[t.i];  // log(1 + e^d) = −log p(i beats j)
    auto softplus = [](double x) { return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); };
    sum -= t.points_i * softplus(d) + (t.games - t.points_i) * softplus(-d);
  }
  for (double x : theta) sum -= prior_draws / 2 * (std::log1p(std::exp(-std::abs(x))) * 2 + std::abs(x));
  return sum;
}

// Minus the Hessian of the log-posterior in natural-log strengths, as a
// diagonal and one weight per pairing (its off-diagonal entries are minus
// the weight). A draw counts as half a win, so every game adds p(1 − p)
// whatever its result.
void information_of(const std::vector<double>& theta, const std::vector<Totals>& totals, double prior_draws,
                    std::vector<double>& diagonal, std::vector<double>& weight) {
  for (std::size_t k = 0; k < theta.size(); ++k) {
    double q = win_probability(theta[k], 0.0);
    diagonal[k] = prior_draws * q * (1 - q);
  }
  for (std::size_t e = 0; e < totals.size(); ++e) {
    const auto& t = totals[e];
    auto i = static_cast<std::size_t>(t.i), j = static_cast<std::size_t>(t.j);
    double p = win_probability(theta[i], theta[j]);
    weight[e] = t.games * p * (1 - p);
    diagonal[i] += weight[e];
    diagonal[j] += weight[e];
  }
}

// Players in reverse Cuthill–McKee order: breadth first through the results
// graph from a player at its edge, fewest opponents first, reversed. A
// ladder pairs versions near each other in rating, so in this order every
// row of the information matrix is nonzero only near the diagonal.
std::vector<std::size_t> narrow_order(std::size_t n, const std::vector<Totals>& totals) {
  std::vector<std::vector<std::size_t>> next(n);
  for (const auto& t : totals) {
    auto i = static_cast<std::size_t>(t.i), j = static_cast<std::size_t>(t.j);
    if (i == j) continue;
    next[i].push_back(j);
    next[j].push_back(i);
  }
  auto by_degree = [&](std::size_t a, std::size_t b) {
    return next[a].size() != next[b].size() ? next[a].size() < next[b].size() : a < b;
  };
  for (auto& list : next) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  for (auto& list : next) std::sort(list.begin(), list.end(), by_degree);
  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<char> seen(n, 0);
  auto breadth_first = [&](std::size_t root, std::vector<std::size_t>& out) {
    std::size_t head = out.size();
    out.push_back(root);
    seen[root] = 1;
    for (; head < out.size(); ++head)
      for (auto k : next[out[head]])
        if (!seen[k]) {
          seen[k] = 1;
          out.push_back(k);
        }
  };
  std::vector<std::size_t> players(n);
  for (std::size_t k = 0; k < n; ++k) players[k] = k;
  std::stable_sort(players.begin(), players.end(), by_degree);
  for (auto root : players) {
    if (seen[root]) continue;
    // Start from the far end of the component: the last player reached
    // from the first becomes the root.
    std::vector<std::size_t> probe;
    breadth_first(root, probe);
    for (auto k : probe) seen[k] = 0;
    breadth_first(probe.back(), order);
  }
  std::reverse(order.begin(), order.end());
  return order;
}

// The Cholesky factor of the information matrix in narrow_order, kept to
// each row's envelope (from its first nonzero): about n·b² work for rows b
// wide instead of n³.
struct Envelope {
  std::vector<std::size_t> order, position;  // row → player, player → row
  std::vector<std::size_t> first, start;     // row r holds columns first[r] .. r, from start[r]
  std::vector<double> l;
  double& at(std::size_t r, std::size_t c) { return l[start[r] + c - first[r]]; }

  // x with information · x = b, both indexed by player.
  std::vector<double> solve(const std::vector<double>& b) {
    const auto n = order.size();
    std::vector<double> y(n);
    for (std::size_t r = 0; r < n; ++r) {
      double v = b[order[r]];
      for (std::size_t c = first[r]; c < r; ++c) v -= at(r, c) * y[c];
      y[r] = v / at(r, r);
    }
    for (std::size_t r = n; r-- > 0;) {
      y[r] /= at(r, r);
      for (std::size_t c = first[r]; c < r; ++c) y[c] -= at(r, c) * y[r];
    }
    std::vector<double> x(n);
    for (std::size_t r = 0; r < n; ++r) x[order[r]] = y[r];
    return x;
  }
};

// None when factoring would take more than max_work multiplications, or the
// matrix is not positive definite.
std::optional<Envelope> envelope_cholesky(const std::vector<std::size_t>& order, const std::vector<Totals>& totals,
                                          const std::vector<double>& diagonal, const std::vector<double>& weight,
                                          double max_work) {
  const auto n = order.size();
  Envelope f;
  f.order = order;
  f.position.resize(n);
  for (std::size_t r = 0; r < n; ++r) f.position[f.order[r]] = r;
  f.first.resize(n);
  for (std::size_t r = 0; r < n; ++r) f.first[r] = r;
  for (const auto& t : totals) {
    auto a = f.position[static_cast<std::size_t>(t.i)], b = f.position[static_cast<std::size_t>(t.j)];
    f.first[std::max(a, b)] = std::min(f.first[std::max(a, b)], std::min(a, b));
  }
  f.start.assign(n + 1, 0);
  double work = 0;
  for (std::size_t r = 0; r < n; ++r) {
    f.start[r + 1] = f.start[r] + (r - f.first[r] + 1);
    work += 0.5 * static_cast<double>(r - f.first[r]) * static_cast<double>(r - f.first[r]);
  }
  if (work > max_work) return std::nullopt;
  f.l.assign(f.start[n], 0.0);
  for (std::size_t r = 0; r < n; ++r) f.at(r, r) = diagonal[f.order[r]];
  for (std::size_t e = 0; e < totals.size(); ++e) {
    auto a = f.position[static_cast<std::size_t>(totals[e].i)], b = f.position[static_cast<std::size_t>(totals[e].j)];
    if (a != b) f.at(std::max(a, b), std::min(a, b)) -= weight[e];
  }
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = f.first[r]; c <= r; ++c) {
      double v = f.at(r, c);
      for (std::size_t k = std::max(f.first[r], f.first[c]); k < c; ++k) v -= f.at(r, k) * f.at(c, k);
      if (c < r) {
        f.at(r, c) = v / f.at(c, c);
      } else {
        if (!(v > 1e-300)) return std::nullopt;
        f.at(r, r) = std::sqrt(v);
      }
    }
  }
  return f;
}

// Newton's method on the log-posterior, each step solved by conjugate
// gradients over the sparse information matrix. MM's steps shrink with the
// spectral gap of the results graph: a ladder's pairings, each version
// against its neighbours in rating, form a long chain on which MM needs
// far more sweeps than the tolerance allows, while Newton converges in a
// handful of steps. Used with a prior only, where the posterior is strictly
// concave and the maximum always exists. Leaves the strengths unchanged when
// a step goes wrong.
void newton_fit(std::vector<double>& theta, const std::vector<Totals>& totals, const std::vector<double>& score,
                double prior_draws) {
  const auto n = theta.size();
  std::vector<double> gradient(n), diagonal(n), weight(totals.size()), step(n), residual(n), z(n), direction(n),
      product(n), trial(n);
  auto multiply = [&](const std::vector<double>& x, std::vector<double>& out) {
    for (std::size_t k = 0; k < n; ++k) out[k] = diagonal[k] * x[k];
    for (std::size_t e = 0; e < totals.size(); ++e) {
      auto i = static_cast<std::size_t>(totals[e].i), j = static_cast<std::size_t>(totals[e].j);
      out[i] -= weight[e] * x[j];
      out[j] -= weight[e] * x[i];
    }
  };
  auto dot = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k) sum += a[k] * b[k];
    return sum;
  };
  auto conjugate_gradients = [&] {
    // Conjugate gradients with the diagonal as preconditioner, solved only
    // to a residual of 1e-4 of the gradient (an inexact Newton step): each
    // step still gains four digits, in a third of the iterations.
    std::fill(step.begin(), step.end(), 0.0);
    residual = gradient;
    for (std::size_t k = 0; k < n; ++k) z[k] = residual[k] / diagonal[k];
    direction = z;
    double rz = dot(residual, z);
    const double goal = 1e-8 * std::max(dot(gradient, gradient), 1e-300);
    for (std::size_t cg = 0; cg < 10 * n + 100 && dot(residual, residual) > goal; ++cg) {
      multiply(direction, product);
      double alpha = rz / dot(direction, product);
      if (!std::isfinite(alpha)) break;
      for (std::size_t k = 0; k < n; ++k) {
        step[k] += alpha * direction[k];
        residual[k] -= alpha * product[k];
        z[k] = residual[k] / diagonal[k];
      }
      double next = dot(residual, z);
      for (std::size_t k = 0; k < n; ++k) direction[k] = z[k] + next / rz * direction[k];
      rz = next;
    }
  };
  const auto order = narrow_order(n, totals);
  double current = 0;
  bool current_known = false;
  for (int iteration = 0; iteration < 100; ++iteration) {
    for (std::size_t k = 0; k < n; ++k)
      gradient[k] = score[k] + prior_draws / 2 - prior_draws * win_probability(theta[k], 0.0);
    for (const auto& t : totals) {
      double p = win_probability(theta[static_cast<std::size_t>(t.i)], theta[static_cast<std::size_t>(t.j)]);
      gradient[static_cast<std::size_t>(t.i)] -= t.games * p;
      gradient[static_cast<std::size_t>(t.j)] -= t.games * (1 - p);
    }
    information_of(theta, totals, prior_draws, diagonal, weight);
    // The step solved directly when the factor in strength order stays
    // narrow (a ladder), by conjugate gradients otherwise (a dense pool,
    // which is also well conditioned).
    if (auto f = envelope_cholesky(order, totals, diagonal, weight, 64.0 * static_cast<double>(n + totals.size()))) {
      step = f->solve(gradient);
    } else {
      conjugate_gradients();
    }
    // Backtracking: the full step unless it lowers the posterior. Steps
    // below 0.01 (near the maximum, where the quadratic model holds) are
    // taken without checking.
    double largest = 0;
    for (double x : step) largest = std::max(largest, std::abs(x));
    if (!std::isfinite(largest)) return;
    double scale = largest > 5 ? 5 / largest : 1.0;
    if (largest < 0.01) {
      for (std::size_t k = 0; k < n; ++k) trial[k] = theta[k] + step[k];
      theta.swap(trial);
      if (largest < 1e-11) return;
      current_known = false;
      continue;
    }
    if (!current_known) current = log_posterior(theta, totals, prior_draws);
    current_known = true;
    for (;; scale /= 2) {
      for (std::size_t k = 0; k < n; ++k) trial[k] = theta[k] + scale * step[k];
      double value = log_posterior(trial, totals, prior_draws);
      if (value >= current - 1e-12 * std::abs(current)) {
        current = std::max(current, value);
        break;
      }
      if (scale < 1e-6) return;
    }
    theta.swap(trial);
    // The MM sweeps that follow finish from here.
    if (scale * largest < 1e-11) return;
  }
}

// Pools up to this size (a tournament's) are fitted by MM alone, and their
// intervals take the dense inverse, as they always were; larger pools (a
// ladder's) start with Newton, and MM's sweeps only confirm its maximum.
constexpr std::size_t kSmallPool = 64;

// Fits natural-log strengths in place, starting from their current values.
void fit(std::vector<double>& log_gamma, const std::vector<Totals>& totals, const FitOptions& options) {
  auto n = log_gamma.size();
  std::vector<double> score(n), gamma(n), denominator(n);
  for (const auto& t : totals) {
    score[t.i] += t.points_i;
    score[t.j] += t.games - t.points_i;
  }
  for (int sweep = 0; sweep < options.max_sweeps; ++sweep) {
    if (sweep == 0 && n > kSmallPool && options.prior_draws > 0) newton_fit(log_gamma, totals, score, options.prior_draws);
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

// Every pair as two bytes, all pairings in one array, when every pair's
// points are whole halves and its games few (always, for games won, drawn
// or lost). The bootstrap reads pairs at random within each pairing: spread
// over each pairing's own allocation, a large pool's pairs miss the cache on
// most reads, and the draws take longer than the fits.
struct HalfPoints {
  struct Pair {
    std::uint8_t half_points;
    std::uint8_t games;
  };
  std::vector<Pair> pairs;
  std::vector<std::size_t> first;  // per pairing, its first pair
};

std::optional<HalfPoints> half_points_of(const std::vector<Pairing>& pairings) {
  HalfPoints out;
  out.first.reserve(pairings.size());
  for (const auto& pr : pairings) {
    out.first.push_back(out.pairs.size());
    for (const auto& p : pr.pairs) {
      double half = p.points * 2;
      if (!(half >= 0 && half <= 255 && half == std::floor(half)) || p.games < 0 || p.games > 255) return std::nullopt;
      out.pairs.push_back({static_cast<std::uint8_t>(half), static_cast<std::uint8_t>(p.games)});
    }
  }
  return out;
}

// Where the bootstrap finds a pairing's m-th pair when some of its results
// stand for several: in the run whose end is past m. A pairing whose every
// result stands for one is read at m itself.
struct Runs {
  std::vector<std::uint64_t> pairs;              // per pairing, the pairs it stands for
  std::vector<std::vector<std::uint64_t>> ends;  // per pairing, each run's end; empty when all are single
};

Runs runs_of(const std::vector<Pairing>& pairings) {
  Runs out{std::vector<std::uint64_t>(pairings.size(), 0), std::vector<std::vector<std::uint64_t>>(pairings.size())};
  for (std::size_t k = 0; k < pairings.size(); ++k) {
    const auto& pairs = pairings[k].pairs;
    bool single = std::all_of(pairs.begin(), pairs.end(), [](const PairResult& p) { return p.count == 1; });
    for (const auto& p : pairs) {
      out.pairs[k] += times(p);
      if (!single) out.ends[k].push_back(out.pairs[k]);
    }
  }
  return out;
}

std::size_t run_holding(const std::vector<std::uint64_t>& ends, std::uint64_t m) {
  if (ends.empty()) return static_cast<std::size_t>(m);
  // A few runs (a pairing's distinct results): counted without a branch
  // per run, which a random m would mispredict half the time.
  if (ends.size() <= 16) {
    std::size_t run = 0;
    for (auto end : ends) run += m >= end;
    return run;
  }
  return static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), m) - ends.begin());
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

// What the intervals need of the covariance C (the inverse of the
// information matrix): its diagonal, its row sums and the sum of all of it.
struct CovarianceMoments {
  std::vector<double> diagonal;
  std::vector<double> row_sum;
  double total = 0;
};

// Minus the Hessian of the log-posterior in natural-log strengths, inverted
// whole. A draw counts as half a win, so every game adds p(1 - p) whatever
// its result.
std::optional<CovarianceMoments> dense_covariance(const std::vector<double>& log_gamma,
                                                  const std::vector<Totals>& totals, double prior_draws) {
  auto n = log_gamma.size();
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
    information[k][k] += prior_draws * q * (1 - q);
  }
  if (prior_draws <= 0) {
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
  if (!covariance) return std::nullopt;
  CovarianceMoments m{std::vector<double>(n), std::vector<double>(n, 0.0), 0};
  for (std::size_t a = 0; a < n; ++a) {
    for (double x : (*covariance)[a]) m.row_sum[a] += x;
    m.total += m.row_sum[a];
    m.diagonal[a] = (*covariance)[a][a];
  }
  return m;
}


// The same moments for a large pool (above kSmallPool) with a prior, without
// the n³ inverse: the covariance is computed only on the factor's envelope
// (Takahashi's recurrence, closed on the envelope), which holds its
// diagonal; the row sums come from two triangular solves.
std::optional<CovarianceMoments> envelope_covariance(const std::vector<double>& log_gamma,
                                                     const std::vector<Totals>& totals, double prior_draws) {
  const auto n = log_gamma.size();
  std::vector<double> diagonal(n), weight(totals.size());
  information_of(log_gamma, totals, prior_draws, diagonal, weight);
  auto f = envelope_cholesky(narrow_order(n, totals), totals, diagonal, weight,
                             std::numeric_limits<double>::infinity());
  if (!f) return std::nullopt;
  // Rows below each column that reach it: column c's envelope.
  std::vector<std::vector<std::size_t>> below(n);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = f->first[r]; c < r; ++c) below[c].push_back(r);
  // Z = C on the envelope: Z_ij = (δ_ij / L_ii − Σ_{k>i} L_ki Z_kj) / L_ii.
  std::vector<double> z(f->l.size(), 0.0);
  auto zat = [&](std::size_t a, std::size_t b) -> double& {
    auto r = std::max(a, b);
    return z[f->start[r] + std::min(a, b) - f->first[r]];
  };
  for (std::size_t i = n; i-- > 0;) {
    const double lii = f->at(i, i);
    for (std::size_t jj = below[i].size(); jj-- > 0;) {
      std::size_t j = below[i][jj];
      double v = 0;
      for (std::size_t k : below[i]) v -= f->at(k, i) * zat(k, j);
      zat(i, j) = v / lii;
    }
    double v = 1 / lii;
    for (std::size_t k : below[i]) v -= f->at(k, i) * zat(k, i);
    zat(i, i) = v / lii;
  }
  CovarianceMoments m{std::vector<double>(n), f->solve(std::vector<double>(n, 1.0)), 0};
  for (std::size_t k = 0; k < n; ++k) {
    m.diagonal[k] = zat(f->position[k], f->position[k]);
    m.total += m.row_sum[k];
  }
  return m;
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
  // Drawing a sample and fitting it take about as long as each other on a
  // large pool, so a second thread draws the next samples while this one
  // fits: the same draws in the same order, the same fits, the same result.
  constexpr std::size_t kAhead = 2;
  const std::vector<Totals> base = totals;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<Totals>> ready;
  bool stop = false;
  const auto halves = half_points_of(pairings);
  const auto runs = runs_of(pairings);
  std::thread drawer([&] {
    std::mt19937_64 rng(seed);
    for (int s = 0; s < samples; ++s) {
      std::vector<Totals> drawn_totals = base;
      for (std::size_t k = 0; k < pairings.size(); ++k) {
        const auto& pairs = pairings[k].pairs;
        const auto& ends = runs.ends[k];
        const std::uint64_t size = runs.pairs[k];
        // Sums kept in locals: stores into totals might alias the pairs read.
        double points = 0, games = 0;
        if (halves) {
          // Whole numbers, summed exactly: the same sums as the doubles'.
          const auto* pair = halves->pairs.data() + halves->first[k];
          std::uint64_t half_points = 0, pair_games = 0;
          for (std::uint64_t m = 0; m < size; ++m) {
            const auto& p = pair[run_holding(ends, index_below(rng(), size))];
            half_points += p.half_points;
            pair_games += p.games;
          }
          points = static_cast<double>(half_points) / 2;
          games = static_cast<double>(pair_games);
        } else {
          for (std::uint64_t m = 0; m < size; ++m) {
            const auto& p = pairs[run_holding(ends, index_below(rng(), size))];
            points += p.points;
            games += p.games;
          }
        }
        drawn_totals[k].points_i = points;
        drawn_totals[k].games = games;
      }
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stop || ready.size() < kAhead; });
      if (stop) return;
      ready.push_back(std::move(drawn_totals));
      changed.notify_all();
    }
  });
  struct Join {
    std::thread& thread;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~Join() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
      thread.join();
    }
  } join{drawer, mutex, changed, stop};
  std::vector<std::vector<double>> drawn(n);
  std::vector<double> log_gamma;
  for (int s = 0; s < samples; ++s) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !ready.empty(); });
      totals = std::move(ready.front());
      ready.pop_front();
      changed.notify_all();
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
  auto moments = options.prior_draws > 0 && n > kSmallPool
                     ? envelope_covariance(log_gamma, totals, options.prior_draws)
                     : dense_covariance(log_gamma, totals, options.prior_draws);
  if (!moments) return out;
  // Each rating is measured against the pool mean: its contrast is
  // e_k - 1/n, and its variance C_kk - 2/n·Σ_b C_kb + 1/n²·Σ_ab C_ab.
  double size = static_cast<double>(n);
  auto ratings = centred_ratings(log_gamma);
  for (std::size_t k = 0; k < n; ++k) {
    double variance = moments->diagonal[k] - 2 * moments->row_sum[k] / size + moments->total / (size * size);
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
