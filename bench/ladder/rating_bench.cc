// The ladder's rating work at the size of a busy season: 1000 versions and a
// million games (500,000 matches of two games), paired the way the
// matchmaker pairs them, near each other in rating. Targets: recompute
// ≤ 10 s, Bradley-Terry refit with its intervals ≤ 2 s. The `target_s`
// counter beside each time is the target, so a run reads as a ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "ladder/rating/bt_refit.h"
#include "ladder/rating/bt_tally.h"
#include "ladder/rating/rating_policy.h"

namespace {

constexpr std::size_t kVersions = 1000;
constexpr std::size_t kMatches = 500000;

struct Season {
  std::vector<slotladder::LoggedMatch> log;
  std::vector<slotladder::BtMatch> matches;
};

// Versions of true strength spread over 1200 Elo; each match between a
// version and one of its 10 neighbours by strength; each game won by the
// model's probability, with a tenth of the games drawn.
const Season& season() {
  static const Season s = [] {
    Season out;
    std::mt19937_64 random(2026);
    auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    double t = 1.7e9;
    for (std::size_t m = 0; m < kMatches; ++m) {
      std::size_t a = random() % kVersions;
      std::size_t offset = 1 + random() % 10;
      std::size_t b = a + offset < kVersions ? a + offset : a - offset;
      double p = 1 / (1 + std::pow(10.0, (static_cast<double>(b) - static_cast<double>(a)) * 1.2 / 400));
      std::vector<double> scores;
      for (int g = 0; g < 2; ++g) scores.push_back(unit() < 0.1 ? 0.5 : unit() < p ? 1.0 : 0.0);
      t += 0.2;
      out.matches.push_back({a, b, scores[0] + scores[1], 2});
      out.log.push_back({a, b, {std::move(scores), t}});
    }
    return out;
  }();
  return s;
}

void RecomputeMillionGames(benchmark::State& state) {
  const auto& s = season();
  slotladder::RatingConfig config;
  for (auto _ : state) {
    std::vector<slotladder::VersionRating> ratings(kVersions, slotladder::initial_rating(config, 1.7e9));
    slotladder::replay_match_log(ratings, s.log, config);
    benchmark::DoNotOptimize(ratings.data());
  }
  state.counters["games"] = 2.0 * kMatches;
  state.counters["target_s"] = 10;
}
BENCHMARK(RecomputeMillionGames)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BradleyTerryRefitThousandVersions(benchmark::State& state) {
  const auto& s = season();
  slotladder::BtConfig config;
  for (auto _ : state) {
    auto fit = slotladder::refit_bradley_terry(kVersions, s.matches, config);
    benchmark::DoNotOptimize(fit.data());
  }
  state.counters["games"] = 2.0 * kMatches;
  state.counters["target_s"] = 2;
}
BENCHMARK(BradleyTerryRefitThousandVersions)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same season as the server holds it, tallied per pair and result: the
// tally's memory and the refit's time on it.
void BradleyTerryRefitThousandVersionsTallied(benchmark::State& state) {
  const auto& s = season();
  slotladder::BtTally tally;
  for (const auto& m : s.matches) tally.add(m.a, m.b, m.points_a, m.games);
  slotladder::BtConfig config;
  for (auto _ : state) {
    auto fit = slotladder::refit_bradley_terry(kVersions, tally.matches(), config);
    benchmark::DoNotOptimize(fit.data());
  }
  state.counters["games"] = 2.0 * kMatches;
  state.counters["tallied"] = static_cast<double>(tally.matches().size());
  state.counters["target_s"] = 2;
}
BENCHMARK(BradleyTerryRefitThousandVersionsTallied)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
