#include "arena/stats/glicko2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace slotarena {

namespace {

// Glicko-2 works on its own scale: μ = (r − 1500)/q, φ = RD/q.
constexpr double kScale = 173.7178;

double g(double phi) { return 1 / std::sqrt(1 + 3 * phi * phi / (std::numbers::pi * std::numbers::pi)); }

// The new volatility (Glickman's step 5): the root of f by the Illinois
// method, on a bracket that always contains it.
double new_volatility(double sigma, double phi, double v, double delta, const Glicko2Options& options) {
  const double a = std::log(sigma * sigma);
  const double tau2 = options.tau * options.tau;
  auto f = [&](double x) {
    double ex = std::exp(x);
    double denominator = phi * phi + v + ex;
    return ex * (delta * delta - phi * phi - v - ex) / (2 * denominator * denominator) - (x - a) / tau2;
  };
  double lo = a;
  double hi;
  if (delta * delta > phi * phi + v) {
    hi = std::log(delta * delta - phi * phi - v);
  } else {
    int k = 1;
    while (f(a - k * options.tau) < 0 && k < options.max_iterations) ++k;
    hi = a - k * options.tau;
  }
  double f_lo = f(lo), f_hi = f(hi);
  for (int i = 0; i < options.max_iterations && std::abs(hi - lo) > options.epsilon; ++i) {
    double c = lo + (lo - hi) * f_lo / (f_hi - f_lo);
    double f_c = f(c);
    if (f_c * f_hi <= 0) {
      lo = hi;
      f_lo = f_hi;
    } else {
      f_lo /= 2;  // the Illinois step: halve the stale end's value so it moves next time
    }
    hi = c;
    f_hi = f_c;
  }
  return std::exp(lo / 2);
}

}  // namespace

Glicko2Rating glicko2_update(const Glicko2Rating& player, const std::vector<Glicko2Game>& games,
                             const Glicko2Options& options) {
  const double mu = (player.rating - 1500) / kScale;
  const double phi = player.rd / kScale;
  const double sigma = player.volatility;
  if (games.empty()) return {player.rating, kScale * std::sqrt(phi * phi + sigma * sigma), sigma};

  double information = 0;  // 1/v
  double surprise = 0;     // Σ g (s − E)
  for (const auto& game : games) {
    double mu_j = (game.opponent_rating - 1500) / kScale;
    double g_j = g(game.opponent_rd / kScale);
    double expected = 1 / (1 + std::exp(-g_j * (mu - mu_j)));
    information += g_j * g_j * expected * (1 - expected);
    surprise += g_j * (game.score - expected);
  }
  const double v = 1 / information;
  const double delta = v * surprise;
  const double sigma_new = new_volatility(sigma, phi, v, delta, options);
  const double phi_star = std::sqrt(phi * phi + sigma_new * sigma_new);
  const double phi_new = 1 / std::sqrt(1 / (phi_star * phi_star) + information);
  const double mu_new = mu + phi_new * phi_new * surprise;
  return {1500 + kScale * mu_new, kScale * phi_new, sigma_new};
}

double glicko2_idle_rd(const Glicko2Rating& player, double periods, double max_rd) {
  if (!(periods > 0)) return player.rd;
  const double phi = player.rd / kScale;
  const double grown = kScale * std::sqrt(phi * phi + player.volatility * player.volatility * periods);
  // Growth never shrinks a deviation that was already above the cap.
  return std::max(player.rd, std::min(grown, max_rd));
}

}  // namespace slotarena
