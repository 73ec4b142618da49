// The words shared by the commands that play or plan games: the run flags,
// the sandbox flags, and a duel's or a tournament's own words, so that
// `duel` and `plan duel` (and the tournaments) mean the same games.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/run/run_options.h"
#include "arena/sandbox/sandbox.h"
#include "arena/stats/glicko2.h"
#include "arena/stats/sprt.h"

namespace slotarena {

struct SandboxFlags {
  bool on = false, off = false;
  SandboxOptions options;
};

void add_sandbox_flags(CLI::App* cmd, SandboxFlags& f, const std::string& default_text);
// The options as given; with neither --sandbox nor --no-sandbox, the plan's
// kind decides.
void apply_sandbox_flags(SandboxFlags f, RunOptions& options);

struct RunFlags {
  int jobs = 0;
  std::uint64_t seed = 0;
  std::string out = "slotarena-run";
  std::int64_t stderr_cap = 1 << 20;
  std::int64_t rating_every = 100;
  std::string replays = "failed";
  bool affinity = false;
  bool no_player_check = false;
  SandboxFlags sandbox;
};

// --no-player-check: for the commands that play games.
void add_player_check_flag(CLI::App* cmd, bool& off);

void add_run_flags(CLI::App* cmd, RunFlags& f, bool sandbox_default);
void add_affinity_flag(CLI::App* cmd, bool& affinity);
RunOptions run_options(CLI::App* cmd, const RunFlags& f, const std::vector<std::string>& words);

// `game` itself when the plan has it; otherwise a usage failure naming the
// plan's games.
std::int64_t planned_game(const PlanParams& plan, std::int64_t game);

SprtParams sprt_option(const std::string& text);

// --glicko2 R,RD,VOL (a finite rating, RD > 0, VOL > 0) and --vs R,RD,SCORE
// (RD > 0, SCORE from 0 to 1); otherwise a usage failure saying so.
Glicko2Rating glicko2_player_option(const std::string& text);
Glicko2Game glicko2_game_option(const std::string& text);

struct DuelWords {
  CLI::App* cmd = nullptr;
  PlanParams plan;
  std::string a, b, sprt;
  std::string name_a, name_b;
  RunFlags flags;
};

// The file name of the program a shell command runs: its first word's last
// path part (`./bots/winner {seed}` runs `winner`); the whole text when it
// has no such word.
std::string program_name(const std::string& cmd);

void add_duel(CLI::App& parent, DuelWords& d, const std::string& help);
// The players are named by --name-a and --name-b, else by their programs'
// file names (the second one numbered when both are alike), else, when the
// run folder already holds this duel, by the names it was started with.
PlanParams duel_plan(DuelWords& d);

struct TournamentWords {
  CLI::App* cmd = nullptr;
  PlanParams plan;
  std::string players_file, gauntlet;
  RunFlags flags;
};

void add_tournament(CLI::App& parent, TournamentWords& t, const std::string& help);
PlanParams tournament_plan(TournamentWords& t);

}  // namespace slotarena
