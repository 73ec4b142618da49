// The statistics of a run from its plan and its records, as report.json (a
// versioned object whose keys are a contract: add, never rename) and as the
// tables a person reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/stats/sprt.h"
#include "arena/stats/two_player_stats.h"
#include "arena/store/game_record.h"
#include "arena/store/run_json.h"

namespace slotarena {

inline constexpr int kReportVersion = 1;

// The first player's results in a duel: per game and per complete pair.
struct DuelCounts {
  Wdl wdl;
  Penta penta;
};
DuelCounts duel_counts(const PlanParams& p, const std::vector<GameRecord>& records);

// The figures the `stats` command prints, with null for what is undefined.
Json summary_json(const EloSummary& s);
Json sprt_result_json(const SprtParams& params, const SprtResult& r);
// "Elo +40.70 ± 30.43"; at a score of 0 or 1 the one bound it has,
// "Elo > +190.85 at 95%"; "Elo - ± -" when the figures are undefined.
std::string elo_text(const EloSummary& s);

struct ReportOptions {
  int bootstrap_samples = 200;
};

// One player's tallies over the run.
struct PlayerTally {
  std::string name;
  Wdl wdl;
  std::optional<double> score;  // points per game; none before a game
  std::optional<double> rating, rating_low, rating_high;
  std::array<std::int64_t, 6> losses_by{};  // by kind, in the order of kLossKinds
};

// A duel's figures, from its first player's side.
struct DuelTally {
  DuelCounts counts;
  EloSummary trinomial, pentanomial;
  std::optional<double> seat0_score;                   // seat 0's points per game
  std::array<std::optional<double>, 2> score_as_seat;  // the first player's, in seat 0 and in seat 1
  std::optional<SprtParams> sprt;
  SprtResult sprt_result;
};

// Everything the report says, tallied once; report.json and the text tables
// are two renderings of it.
struct Report {
  RunKind kind = RunKind::duel;
  std::string plan_hash;
  std::int64_t games_planned = 0;
  std::int64_t games_played = 0;
  std::optional<std::int64_t> distinct_games;
  bool repeats_warning = false;
  std::vector<PlayerTally> players;
  std::vector<std::vector<double>> cross_points;       // points of row against column
  std::vector<std::vector<std::int64_t>> cross_games;  // games of row against column
  std::optional<DuelTally> duel;
};

// How a seat lost, in the order the report lists them.
inline constexpr const char* kLossKinds[] = {kLostOnSlots, kLostNoLiveSlot, kLostInvalidOutput, kLostTimeout,
                                             kLostCrash,   kLostStart};
static_assert(std::size(kLossKinds) == std::tuple_size_v<decltype(PlayerTally::losses_by)>);

Report tally_report(const PlanParams& p, const std::vector<GameRecord>& records, const ReportOptions& options = {});
Json report_json(const Report& report);
// The tables, for a terminal or a file.
std::string report_text(const Report& report);

// report.json's object for a run: report_json(tally_report(...)).
Json build_report(const PlanParams& p, const std::vector<GameRecord>& records, const ReportOptions& options = {});

// Distinct games by moves hash; empty while no record carries a hash.
std::optional<std::int64_t> distinct_games(const std::vector<GameRecord>& records);
// True when repeated games make the statistics meaningless: fewer than half
// of the hashed games were distinct.
bool repeats_make_stats_meaningless(const std::vector<GameRecord>& records);

}  // namespace slotarena
