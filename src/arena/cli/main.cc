// slotarena's entry: the command line (CLI11), dispatch to the commands, and
// the one place that prints a failure and turns it into the exit status.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <random>

#include "arena/base/arena_failure.h"
#include "arena/cli/commands.h"
#include "arena/game/game_process.h"
#include "arena/host/system.h"
#include "arena/sandbox/sandbox.h"

namespace {

using namespace slotarena;

// The sandbox words, shared by the commands that play games.
struct SandboxFlags {
  bool on = false, off = false;
  SandboxOptions options;
};

void add_sandbox_flags(CLI::App* cmd, SandboxFlags& f, const std::string& default_text) {
  auto* on = cmd->add_flag("--sandbox", f.on, "run each player in a sandbox of its own (bubblewrap)" + default_text);
  cmd->add_flag("--no-sandbox", f.off, "run players as this user, unconfined")->excludes(on);
  auto& l = f.options.limits;
  cmd->add_option("--limit-memory", l.memory_bytes, "sandbox: address space of each process (e.g. 512M, 2G)")
      ->transform(CLI::AsSizeValue(false))
      ->default_str("1G");
  cmd->add_option("--limit-processes", l.processes, "sandbox: processes at a time")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--limit-cpu", l.cpu_seconds, "sandbox: CPU seconds of each process in a game")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--limit-file-size", l.file_bytes, "sandbox: the largest file a player may write (e.g. 100M)")
      ->transform(CLI::AsSizeValue(false))
      ->default_str("1G");
  cmd->add_option("--sandbox-ro", f.options.read_only,
                  "sandbox: one more host path shown read-only to every player (a runtime, shared data); repeatable")
      ->check(CLI::ExistingPath);
}

SandboxOptions sandbox_options(SandboxFlags f, bool default_on) {
  f.options.enabled = f.off ? false : f.on || default_on;
  for (auto& path : f.options.read_only) path = std::filesystem::absolute(path).lexically_normal().string();
  return f.options;
}

struct RunFlags {
  int jobs = 0;
  std::uint64_t seed = 0;
  std::string out = "slotarena-run";
  std::int64_t stderr_cap = 1 << 20;
  std::int64_t rating_every = 100;
  std::string replays = "failed";
  SandboxFlags sandbox;
};

void add_run_flags(CLI::App* cmd, RunFlags& f, bool sandbox_default) {
  cmd->add_option("-j,--jobs", f.jobs, "games at a time (default: the number of cores)")->check(CLI::PositiveNumber);
  cmd->add_option("--seed", f.seed, "master seed (default: random, kept in the run folder)");
  cmd->add_option("--out", f.out, "run folder; the same command on it resumes the run")->capture_default_str();
  cmd->add_option("--stderr-cap", f.stderr_cap, "bytes kept of each player's standard error per game")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--rating-every", f.rating_every, "pairs between rating tables while running (0: none)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--replays", f.replays,
                  "games whose replay is kept in DIR/replays: none, failed (invalid output or timeout; every game "
                  "of duel -n 1) or all")
      ->check(CLI::IsMember({"none", "failed", "all"}));
  add_sandbox_flags(cmd, f.sandbox, sandbox_default ? " (the default)" : "");
}

RunOptions run_options(CLI::App* cmd, const RunFlags& f, const std::vector<std::string>& words, bool sandbox_default) {
  RunOptions o;
  o.dir = f.out;
  o.jobs = f.jobs > 0 ? f.jobs : host::core_count();
  o.stderr_cap = f.stderr_cap;
  o.rating_every = f.rating_every;
  o.replays = *parse_replay_policy(f.replays);
  o.seed_given = cmd->count("--seed") > 0;
  o.words = words;
  o.sandbox = sandbox_options(f.sandbox, sandbox_default);
  return o;
}

std::uint64_t random_seed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

SprtParams sprt_option(const std::string& text) {
  auto p = parse_sprt(text);
  if (!p)
    throw usage_error("--sprt wants elo0=E0,elo1=E1,alpha=A,beta=B,model=normalized|logistic (elo0 != elo1, 0 < A, B, A + B < 1), not " +
                      text);
  return *p;
}

// The words of a duel, shared by the command that plays it and the one that
// plans it, so that both mean the same games.
struct DuelWords {
  CLI::App* cmd = nullptr;
  PlanParams plan;
  std::string a, b, sprt;
  RunFlags flags;
};

void add_duel(CLI::App& parent, DuelWords& d, const std::string& help) {
  d.plan.pairs = 100;
  d.cmd = parent.add_subcommand("duel", help);
  d.cmd->add_option("CMD_A", d.a, "first player's command (run through the shell)")->required();
  d.cmd->add_option("CMD_B", d.b, "second player's command")->required();
  d.cmd->add_option("-n,--pairs", d.plan.pairs, "game pairs to play")->capture_default_str()->check(CLI::PositiveNumber);
  d.cmd->add_option("--sprt", d.sprt, "stop when the test decides: elo0=E0,elo1=E1,alpha=A,beta=B,model=normalized|logistic");
  add_run_flags(d.cmd, d.flags, false);
}

PlanParams duel_plan(DuelWords& d) {
  auto here = host::current_directory();
  bool same = d.a == d.b;
  d.plan.players = {{same ? "A: " + d.a : d.a, d.a, here}, {same ? "B: " + d.b : d.b, d.b, here}};
  d.plan.seed = d.cmd->count("--seed") ? d.flags.seed : random_seed();
  if (d.cmd->count("--sprt")) d.plan.sprt = sprt_option(d.sprt);
  return d.plan;
}

struct TournamentWords {
  CLI::App* cmd = nullptr;
  PlanParams plan;
  std::string players_file, gauntlet;
  RunFlags flags;
};

void add_tournament(CLI::App& parent, TournamentWords& t, const std::string& help) {
  t.plan.kind = RunKind::tournament;
  t.plan.pairs = 1;
  t.cmd = parent.add_subcommand("tournament", help);
  t.cmd->add_option("PLAYERS", t.players_file, "JSON: [{\"name\": ..., \"cmd\": ..., \"dir\": ...}, ...]")
      ->required();
  t.cmd->add_option("--pairs", t.plan.pairs, "game pairs per encounter")->check(CLI::PositiveNumber);
  t.cmd->add_option("--gauntlet", t.gauntlet, "the player who meets all others (and only they meet)");
  add_run_flags(t.cmd, t.flags, true);
}

PlanParams tournament_plan(TournamentWords& t) {
  t.plan.players = load_players(t.players_file);
  if (t.cmd->count("--gauntlet")) t.plan.gauntlet = t.gauntlet;
  t.plan.seed = t.cmd->count("--seed") ? t.flags.seed : random_seed();
  return t.plan;
}

constexpr const char* kDistributedNote =
    "A planned run is spread over machines: plan writes DIR/arena.json and DIR/plan.jsonl; workers play it with\n"
    "`run DIR --shard I/K` or `play-one DIR GAME`, each into a results file of its own, and exit 0 whenever the\n"
    "verdicts were recorded, whoever won (3: a game could not be run); `merge` unites their files for `report`.\n"
    "Such runs are fixed-size: the SPRT needs one process that sees every result as it comes, so --sprt is only\n"
    "kept in the plan and reported after the merge. Without --seed the master seed is drawn at random and kept in\n"
    "DIR: a plan that can be written again elsewhere, byte for byte, needs --seed.";

int run(int argc, char** argv) {
  CLI::App app{"slotarena: plays many slotduel matches between player programs, fairly, and says which is stronger"};
  app.require_subcommand(1);
  std::vector<std::string> words(argv, argv + argc);

  DuelWords duel;
  add_duel(app, duel, "game pairs, seats swapped, between two player commands");
  TournamentWords tournament;
  add_tournament(app, tournament, "a round-robin, or a gauntlet of one player against the others");

  auto* plan_cmd = app.add_subcommand("plan", "write the plan of a duel or a tournament for workers to share out");
  plan_cmd->require_subcommand(1);
  plan_cmd->footer(kDistributedNote);
  DuelWords plan_duel;
  add_duel(*plan_cmd, plan_duel, "plan a duel: the same words as slotarena duel");
  TournamentWords plan_tournament;
  add_tournament(*plan_cmd, plan_tournament, "plan a tournament: the same words as slotarena tournament");
  for (auto* planner : {plan_duel.cmd, plan_tournament.cmd}) planner->footer(kDistributedNote);

  PartOptions part;
  std::string shard;
  auto* shard_cmd = app.add_subcommand("run", "play one shard of a planned run");
  shard_cmd->add_option("DIR", part.dir, "run folder written by slotarena plan")->required();
  shard_cmd->add_option("--shard", shard,
                        "I/K: shard I of K, I from 0 to K-1 (K counts as 0, so 1 to K works too); its results go to "
                        "DIR/results-shard-I-of-K.jsonl, and the same command resumes it")
      ->required();
  shard_cmd->add_option("-j,--jobs", part.jobs, "games at a time (default: the number of cores)")
      ->check(CLI::PositiveNumber);
  shard_cmd->footer(kDistributedNote);
  std::int64_t one_game = 0;
  auto* one_cmd = app.add_subcommand("play-one", "play one game of a planned run");
  one_cmd->add_option("DIR", part.dir, "run folder written by slotarena plan")->required();
  one_cmd->add_option("GAME", one_game, "game number, as in DIR/plan.jsonl; its result goes to "
                                        "DIR/results-HOST-PID.jsonl")
      ->required();
  one_cmd->footer(kDistributedNote);
  SandboxFlags part_sandbox;
  for (auto* worker : {shard_cmd, one_cmd}) {
    worker->add_option("--stderr-cap", part.stderr_cap, "bytes kept of each player's standard error per game")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    add_sandbox_flags(worker, part_sandbox, " (the default for a planned tournament)");
  }

  MergeOptions merge;
  auto* merge_cmd = app.add_subcommand("merge", "unite the results files of the parts of a run, then report");
  merge_cmd->add_option("DIR", merge.dirs, "run folders of one plan")->required();
  merge_cmd->add_option("--out", merge.out, "the folder to merge into (default: the first DIR)");
  merge_cmd->add_flag("--keep-first", merge.keep_first,
                      "when a game has two different records (it was played twice), keep the first found instead of "
                      "refusing");

  std::string report_dir;
  bool report_json = false;
  std::string report_html;
  auto* report_cmd = app.add_subcommand("report", "the tables of a run folder");
  report_cmd->add_option("DIR", report_dir, "run folder")->required();
  auto* report_json_flag = report_cmd->add_flag("--json", report_json, "the same as DIR/report.json");
  report_cmd->add_option("--html", report_html, "write the report as one self-contained page")
      ->excludes(report_json_flag);

  std::string replay_file, replay_html;
  bool replay_check = false;
  auto* replay_cmd = app.add_subcommand("replay", "check a game's replay, or make its viewer page");
  replay_cmd->add_option("FILE", replay_file, "replay (DIR/replays/game-N.jsonl)")->required();
  replay_cmd->add_flag("--check", replay_check, "play the recorded moves again and confirm every change and the verdict");
  replay_cmd->add_option("--html", replay_html, "write the viewer page, one self-contained file");

  std::vector<std::int64_t> wdl, penta;
  std::string stats_sprt;
  bool stats_json = false;
  auto* stats_cmd = app.add_subcommand("stats", "the statistics calculator");
  auto* wdl_opt = stats_cmd->add_option("--wdl", wdl, "wins, draws, losses")->expected(3)->check(CLI::NonNegativeNumber);
  auto* penta_opt = stats_cmd->add_option("--penta", penta, "pairs scoring LL, LD, WL+DD, WD, WW")
                        ->expected(5)
                        ->check(CLI::NonNegativeNumber);
  wdl_opt->excludes(penta_opt);
  stats_cmd->add_option("--sprt", stats_sprt, "elo0=E0,elo1=E1,alpha=A,beta=B,model=normalized|logistic");
  stats_cmd->add_flag("--json", stats_json, "one JSON object");

  std::string reproduce_dir;
  std::int64_t reproduce_game = 0;
  auto* reproduce_cmd = app.add_subcommand("reproduce", "the slotduel command line that replays one game by hand");
  reproduce_cmd->add_option("DIR", reproduce_dir, "run folder")->required();
  reproduce_cmd->add_option("GAME", reproduce_game, "game number")->required();

  std::string job;
  auto* game_cmd = app.add_subcommand(kGameCommand, "");
  game_cmd->group("");  // internal: one game, started by the arena itself
  game_cmd->add_option("JOB", job)->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }

  if (game_cmd->parsed()) return run_game_process(job);
  if (duel.cmd->parsed()) {
    // One pair is a look at two players: every game of it is worth a replay.
    if (!duel.cmd->count("--replays") && duel.plan.pairs == 1) duel.flags.replays = "all";
    return run_plan(duel_plan(duel), run_options(duel.cmd, duel.flags, words, false));
  }
  if (tournament.cmd->parsed())
    return run_plan(tournament_plan(tournament), run_options(tournament.cmd, tournament.flags, words, true));
  if (plan_duel.cmd->parsed())
    return plan_command(duel_plan(plan_duel), plan_duel.flags.out, plan_duel.cmd->count("--seed") > 0);
  if (plan_tournament.cmd->parsed())
    return plan_command(tournament_plan(plan_tournament), plan_tournament.flags.out,
                        plan_tournament.cmd->count("--seed") > 0);
  if (shard_cmd->parsed() || one_cmd->parsed()) {
    if (part.jobs == 0) part.jobs = host::core_count();
    part.words = words;
    part.sandbox = sandbox_options(part_sandbox, false);
    part.sandbox_default = !part_sandbox.on && !part_sandbox.off;
    return shard_cmd->parsed() ? run_shard_command(shard, part) : play_one_command(one_game, part);
  }
  if (merge_cmd->parsed()) return merge_command(merge);
  if (report_cmd->parsed())
    return report_cmd->count("--html") ? report_page_command(report_dir, report_html)
                                       : report_command(report_dir, report_json);
  if (replay_cmd->parsed()) {
    if (!replay_check && !replay_cmd->count("--html")) throw usage_error("replay wants --check, --html OUT.html or both");
    return replay_command(replay_file, replay_check, replay_html);
  }
  if (stats_cmd->parsed()) {
    StatsInput input;
    if (wdl.size() == 3) input.wdl = Wdl{wdl[0], wdl[1], wdl[2]};
    if (penta.size() == 5) input.penta = Penta{{penta[0], penta[1], penta[2], penta[3], penta[4]}};
    if (!input.wdl && !input.penta) throw usage_error("stats wants --wdl W D L or --penta LL LD WLDD WD WW");
    if (stats_cmd->count("--sprt")) input.sprt = sprt_option(stats_sprt);
    input.json = stats_json;
    return stats_command(input);
  }
  return reproduce_command(reproduce_dir, reproduce_game);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const ArenaFailure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "slotarena: %s\n", f.text.c_str());
    return exit_status(f.kind);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "slotarena: %s\n", e.what());
    return exit_status(ArenaFailureKind::infrastructure);
  }
}
