// The commands of slotarena, each returning the process exit status. Only
// main.cc parses words and prints failures; these print their results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/run/run_options.h"
#include "arena/stats/glicko2.h"
#include "arena/stats/sprt.h"
#include "arena/stats/two_player_stats.h"
#include "arena/store/replay_policy.h"

namespace slotarena {

// duel and tournament: plays what the plan in `dir` still lacks, then writes
// report.json and prints the final table. 0 when every game of the plan was
// played (or the SPRT decided); 3 when some game's process failed.
int run_plan(PlanParams wanted, const RunOptions& options);

// PLAYERS.json: [{"name": ..., "cmd": ..., "dir": ...}, ...]; a relative
// dir is taken from the current directory, a missing one is it.
std::vector<Player> load_players(const std::string& path);

int report_command(const std::string& dir, bool json);
// The run's report as one self-contained page.
int report_page_command(const std::string& dir, const std::string& out);

// Checks a replay (0 when good, 1 at the first difference) and/or writes its
// viewer page.
int replay_command(const std::string& file, bool check, const std::string& html_out);

struct StatsInput {
  std::optional<Wdl> wdl;
  std::optional<Penta> penta;
  std::optional<SprtParams> sprt;
  bool json = false;
};
int stats_command(const StatsInput& input);

// One Glicko-2 rating period: the player's new rating, deviation and volatility.
struct Glicko2Input {
  Glicko2Rating player;
  std::vector<Glicko2Game> games;
  double tau = 0.5;
  bool json = false;
};
int glicko2_command(const Glicko2Input& input);

// Prints the `slotduel match` command line that plays the game again, its
// players in sandboxes when `sandbox.enabled`.
int reproduce_command(const std::string& dir, std::int64_t game, const SandboxOptions& sandbox);

// Runs spread over machines: a plan written once, parts of it played by
// workers that each append to a results file of their own, and the union of
// those files merged into results.jsonl. They play fixed-size plans: an SPRT
// stop needs one process that sees every result.

// Writes arena.json and plan.jsonl (one line per game) into `dir`.
int plan_command(const PlanParams& wanted, const std::string& dir, bool seed_given);

// Plays the games of one shard of the plan in `dir` that its results file
// lacks. 0 when every game of the shard has a verdict recorded, whoever won.
int run_shard_command(const std::string& shard, const RunOptions& options);

// Plays one game of the plan, recording it in this process's results file.
int play_one_command(std::int64_t game, const RunOptions& options);

struct MergeOptions {
  std::vector<std::string> dirs;
  std::string out;  // empty: into the first folder
  bool keep_first = false;
};

// Unites every results file of the folders into the target's results.jsonl
// and writes its report.json.
int merge_command(const MergeOptions& options);

}  // namespace slotarena
