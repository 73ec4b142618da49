#include "arena/stats/sprt.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace slotarena {

namespace {

// Counts of zero are replaced by this many, so that every logarithm stays
// finite and an unseen outcome still bounds the fits.
constexpr double kTinyCount = 1e-3;
constexpr int kBisectionSteps = 200;

struct Distribution {
  std::vector<double> scores;  // a_k
  std::vector<double> p;       // probabilities
};

Distribution empirical(const double* scores, const double* counts, int n, double* total_out) {
  Distribution d;
  double total = 0;
  for (int k = 0; k < n; ++k) {
    d.scores.push_back(scores[k]);
    d.p.push_back(counts[k] > 0 ? counts[k] : kTinyCount);
    total += d.p.back();
  }
  for (auto& x : d.p) x /= total;
  *total_out = 0;
  for (int k = 0; k < n; ++k) *total_out += counts[k];
  return d;
}

void mean_and_variance(const Distribution& d, double* mu, double* var) {
  *mu = 0;
  for (std::size_t k = 0; k < d.p.size(); ++k) *mu += d.p[k] * d.scores[k];
  *var = 0;
  for (std::size_t k = 0; k < d.p.size(); ++k) *var += d.p[k] * (d.scores[k] - *mu) * (d.scores[k] - *mu);
}

// The distribution closest to p̂ under the constraint Σ p_k φ_k = 0: p_k =
// p̂_k / (1 + θ φ_k), θ the root of Σ p̂_k φ_k / (1 + θ φ_k) on the open
// interval where every weight stays positive. The function decreases there,
// so bisection finds the root. When every φ_k has one sign no distribution
// satisfies the constraint; the nearest, with all weight on the outcome of
// the smallest |φ|, is approached by the end of the interval.
std::vector<double> closest(const std::vector<double>& p_hat, const std::vector<double>& phi) {
  double phi_max = *std::max_element(phi.begin(), phi.end());
  double phi_min = *std::min_element(phi.begin(), phi.end());
  double low = phi_max > 0 ? -1.0 / phi_max : -1e12;
  double high = phi_min < 0 ? -1.0 / phi_min : 1e12;
  auto f = [&](double theta) {
    double sum = 0;
    for (std::size_t k = 0; k < phi.size(); ++k) sum += p_hat[k] * phi[k] / (1 + theta * phi[k]);
    return sum;
  };
  for (int step = 0; step < kBisectionSteps; ++step) {
    double mid = low + (high - low) / 2;
    if (mid <= low || mid >= high) break;
    if (f(mid) > 0)
      low = mid;
    else
      high = mid;
  }
  double theta = low + (high - low) / 2;
  std::vector<double> p(phi.size());
  double total = 0;
  for (std::size_t k = 0; k < phi.size(); ++k) {
    p[k] = p_hat[k] / std::max(1 + theta * phi[k], 1e-300);
    total += p[k];
  }
  for (auto& x : p) x /= total;
  return p;
}

std::vector<double> closest_with_mean(const Distribution& d, double s) {
  std::vector<double> phi;
  for (double a : d.scores) phi.push_back(a - s);
  return closest(d.p, phi);
}

// The distribution closest to p̂ with (μ - 0.5)/σ = t: a fixed-point
// iteration from the uniform distribution, each step a mean constraint
// linearised around the current iterate's μ and σ.
std::vector<double> closest_with_t(const Distribution& d, double t) {
  Distribution current{d.scores, std::vector<double>(d.p.size(), 1.0 / static_cast<double>(d.p.size()))};
  for (int step = 0; step < 10; ++step) {
    double mu, var;
    mean_and_variance(current, &mu, &var);
    double sigma = std::sqrt(var);
    std::vector<double> phi;
    for (double a : d.scores) {
      double z = sigma > 0 ? (a - mu) / sigma : 0;
      phi.push_back(a - 0.5 - 0.5 * t * sigma * (1 + z * z));
    }
    auto next = closest(d.p, phi);
    double moved = 0;
    for (std::size_t k = 0; k < next.size(); ++k) moved = std::max(moved, std::abs(next[k] - current.p[k]));
    current.p = std::move(next);
    if (moved < 1e-4) break;
  }
  return current.p;
}

double log_ratio(const Distribution& d, const std::vector<double>& p1, const std::vector<double>& p0) {
  double sum = 0;
  for (std::size_t k = 0; k < d.p.size(); ++k) sum += d.p[k] * std::log(p1[k] / p0[k]);
  return sum;
}

double score_of_elo(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

// `t_factor` is √2 for pairs: a pair's spread is a game's over √2.
SprtResult run(const double* scores, const double* counts, int n, double t_factor, const SprtParams& p) {
  SprtResult r;
  r.lower = std::log(p.beta / (1 - p.alpha));
  r.upper = std::log((1 - p.beta) / p.alpha);
  double units;
  auto d = empirical(scores, counts, n, &units);
  if (units <= 0) return r;
  std::vector<double> p0, p1;
  if (p.model == SprtModel::logistic) {
    p0 = closest_with_mean(d, score_of_elo(p.elo0));
    p1 = closest_with_mean(d, score_of_elo(p.elo1));
  } else {
    p0 = closest_with_t(d, p.elo0 / kNeloScale * t_factor);
    p1 = closest_with_t(d, p.elo1 / kNeloScale * t_factor);
  }
  r.llr = units * log_ratio(d, p1, p0);
  if (!std::isfinite(r.llr)) r.llr = 0;
  if (r.llr >= r.upper)
    r.decision = SprtDecision::accept_h1;
  else if (r.llr <= r.lower)
    r.decision = SprtDecision::accept_h0;
  return r;
}

}  // namespace

SprtResult sprt(const Wdl& wdl, const SprtParams& p) {
  const double counts[] = {static_cast<double>(wdl.losses), static_cast<double>(wdl.draws),
                           static_cast<double>(wdl.wins)};
  return run(kGameScores, counts, 3, 1.0, p);
}

SprtResult sprt(const Penta& penta, const SprtParams& p) {
  double counts[5];
  for (int k = 0; k < 5; ++k) counts[k] = static_cast<double>(penta.counts[k]);
  return run(kPairScores, counts, 5, std::sqrt(2.0), p);
}

std::optional<SprtParams> parse_sprt(const std::string& text) {
  SprtParams p;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    auto eq = item.find('=');
    if (eq == std::string::npos) return std::nullopt;
    auto key = item.substr(0, eq);
    auto value = item.substr(eq + 1);
    if (key == "model") {
      if (value == "normalized")
        p.model = SprtModel::normalized;
      else if (value == "logistic")
        p.model = SprtModel::logistic;
      else
        return std::nullopt;
      continue;
    }
    double number;
    std::size_t used = 0;
    try {
      number = std::stod(value, &used);
    } catch (...) {
      return std::nullopt;
    }
    if (used != value.size() || !std::isfinite(number)) return std::nullopt;
    if (key == "elo0")
      p.elo0 = number;
    else if (key == "elo1")
      p.elo1 = number;
    else if (key == "alpha")
      p.alpha = number;
    else if (key == "beta")
      p.beta = number;
    else
      return std::nullopt;
  }
  if (!sprt_params_valid(p)) return std::nullopt;
  return p;
}

bool sprt_params_valid(const SprtParams& p) {
  bool finite = std::isfinite(p.elo0) && std::isfinite(p.elo1) && std::isfinite(p.alpha) && std::isfinite(p.beta);
  bool probabilities = p.alpha > 0 && p.alpha < 1 && p.beta > 0 && p.beta < 1 && p.alpha + p.beta < 1;
  return finite && probabilities && p.elo0 != p.elo1;
}

std::string sprt_text(const SprtParams& p) {
  std::ostringstream out;
  out << "elo0=" << p.elo0 << ",elo1=" << p.elo1 << ",alpha=" << p.alpha << ",beta=" << p.beta
      << ",model=" << (p.model == SprtModel::logistic ? "logistic" : "normalized");
  return out.str();
}

const char* decision_name(SprtDecision d) {
  switch (d) {
    case SprtDecision::accept_h0: return "H0";
    case SprtDecision::accept_h1: return "H1";
    case SprtDecision::none: break;
  }
  return "none";
}

}  // namespace slotarena
