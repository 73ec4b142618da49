// The statistics of a run from its plan and its records, as report.json (a
// versioned object whose keys are a contract: add, never rename) and as the
// tables a person reads.
#pragma once

#include <string>
#include <vector>

#include "arena/plan/plan.h"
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

struct ReportOptions {
  int bootstrap_samples = 200;
};

Json build_report(const PlanParams& p, const std::vector<GameRecord>& records, const ReportOptions& options = {});

// The tables, for a terminal or a file.
std::string report_text(const Json& report);

// Distinct games by moves hash; empty while no record carries a hash.
std::optional<std::int64_t> distinct_games(const std::vector<GameRecord>& records);
// True when repeated games make the statistics meaningless: fewer than half
// of the hashed games were distinct.
bool repeats_make_stats_meaningless(const std::vector<GameRecord>& records);

}  // namespace slotarena
