// The commands of slotarena, each returning the process exit status. Only
// main.cc parses words and prints failures; these print their results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arena/plan.h"
#include "arena/replay_policy.h"
#include "arena/sprt.h"
#include "arena/two_player_stats.h"

namespace slotarena {

struct RunOptions {
  std::string dir;
  int jobs = 1;
  std::int64_t stderr_cap = 1 << 20;
  std::int64_t rating_every = 0;  // pairs between rating blocks; 0: none
  ReplayPolicy replays = ReplayPolicy::failed;
  bool seed_given = false;        // otherwise a resumed run keeps its stored seed
  std::vector<std::string> words;  // the command line, for the resume hint
};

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

int reproduce_command(const std::string& dir, std::int64_t game);

}  // namespace slotarena
