#include "arena/cli/run_words.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <utility>

#include "arena/base/arena_failure.h"
#include "arena/cli/commands.h"
#include "arena/host/system.h"
#include "arena/store/replay_policy.h"

namespace slotarena {

void add_sandbox_flags(CLI::App* cmd, SandboxFlags& f, const std::string& default_text) {
  auto* on = cmd->add_flag("--sandbox", f.on, "run each player in a sandbox of its own (bubblewrap)" + default_text);
  cmd->add_flag("--no-sandbox", f.off, "run players as this user, unconfined")->excludes(on);
  auto& l = f.options.limits;
  cmd->add_option("--limit-memory", l.memory_bytes, "sandbox: memory of the whole sandbox, its /tmp included, and address space of each "
                  "process (e.g. 512M, 2G)")
      ->transform(CLI::AsSizeValue(false))
      ->default_str("1G");
  cmd->add_option("--limit-processes", l.processes, "sandbox: processes at a time, threads included")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--limit-cpu", l.cpu_seconds, "sandbox: CPU seconds of each process in a game")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--limit-cores", l.cores, "sandbox: cores of CPU time the whole sandbox may use at a time")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--limit-file-size", l.file_bytes, "sandbox: the largest file a player may write (e.g. 100M)")
      ->transform(CLI::AsSizeValue(false))
      ->default_str("1G");
  cmd->add_option("--sandbox-ro", f.options.read_only,
                  "sandbox: one more host path shown read-only to every player (a runtime, shared data); repeatable")
      ->check(CLI::ExistingPath);
  cmd->add_option("--env", f.options.passed_environment,
                  "sandbox: pass this variable of slotarena's environment on to every player; repeatable. A "
                  "sandboxed player starts from a clean environment: PATH, LANG and SLOTARENA_SEED from here, "
                  "HOME and TMPDIR its private /tmp, and these. Unsandboxed players inherit the whole environment")
      ->type_name("NAME")
      ->check(CLI::Validator(
          [](const std::string& name) {
            bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                         std::all_of(name.begin(), name.end(),
                                     [](unsigned char c) { return std::isalnum(c) || c == '_'; });
            return plain ? std::string() : "not a variable name: " + name;
          },
          "NAME"));
}

void apply_sandbox_flags(SandboxFlags f, RunOptions& options) {
  f.options.enabled = f.on && !f.off;
  for (auto& path : f.options.read_only) path = std::filesystem::absolute(path).lexically_normal().string();
  options.sandbox = std::move(f.options);
  options.sandbox_as_kind = !f.on && !f.off;
}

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
  add_affinity_flag(cmd, f.affinity);
  add_sandbox_flags(cmd, f.sandbox, sandbox_default ? " (the default)" : "");
}

void add_affinity_flag(CLI::App* cmd, bool& affinity) {
  cmd->add_flag("--affinity", affinity,
                "pin each game (referee and both players) to one core, a core per job while there are enough: "
                "players no longer migrate between cores or share one with another game");
}

RunOptions run_options(CLI::App* cmd, const RunFlags& f, const std::vector<std::string>& words) {
  RunOptions o;
  o.dir = f.out;
  o.jobs = f.jobs > 0 ? f.jobs : host::core_count();
  o.stderr_cap = f.stderr_cap;
  o.rating_every = f.rating_every;
  o.replays = *parse_replay_policy(f.replays);
  o.seed_given = cmd->count("--seed") > 0;
  o.affinity = f.affinity;
  o.words = words;
  apply_sandbox_flags(f.sandbox, o);
  return o;
}

namespace {

std::uint64_t random_seed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

SprtParams sprt_option(const std::string& text) {
  auto p = parse_sprt(text);
  if (!p)
    throw usage_error("--sprt wants elo0=E0,elo1=E1,alpha=A,beta=B,model=normalized|logistic (elo0 != elo1, 0 < A, B, A + B < 1), not " +
                      text);
  return *p;
}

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

std::int64_t planned_game(const PlanParams& plan, std::int64_t game) {
  auto total = game_count(plan);
  if (game < 0 || game >= total) throw usage_error("the plan has games 0 to " + std::to_string(total - 1));
  return game;
}

}  // namespace slotarena
