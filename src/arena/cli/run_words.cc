/*
 * Binds command-line words to structs the caller owns, then turns those structs into run options
 * and plans. The structs must outlive the parse, because CLI11 writes into them only while
 * parsing; the functions that build options and plans may run only after it. Where a default looks
 * like a value the user could type, such as a seed of 0, the code asks the subcommand how often
 * the option was given. Bad values that CLI11's checks let through end in a usage_error.
 */
#include "arena/cli/run_words.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <random>
#include <utility>

#include "arena/base/arena_failure.h"
#include "arena/cli/commands.h"
#include "arena/host/system.h"
#include "arena/sandbox/shell_words.h"
#include "arena/store/replay_policy.h"
#include "arena/store/run_folder.h"

namespace slotarena {

void add_sandbox_flags(CLI::App* cmd, SandboxFlags& f, const std::string& default_text) {
  auto* on = cmd->add_flag("--sandbox", f.on, "run each player in a sandbox of its own (bubblewrap)" + default_text);
  // With excludes, giving both flags is a parse error, so on and off are not both true after a
  // parse.
  cmd->add_flag("--no-sandbox", f.off, "run players as this user, unconfined")->excludes(on);
  auto& l = f.options.limits;
  // AsSizeValue(false) counts in powers of 1024, so 512M becomes 536870912. default_str only sets
  // what the help prints; without the option, the value already in the limits struct stays, and
  // the two must be kept alike by hand.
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
            // A validator reports success with an empty string. LANG and A_1 pass, 1A and A=b do
            // not. The casts to unsigned char are needed because the character tests are undefined
            // for negative values.
            bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                         std::all_of(name.begin(), name.end(),
                                     [](unsigned char c) { return std::isalnum(c) || c == '_'; });
            return plain ? std::string() : "not a variable name: " + name;
          },
          "NAME"));
}

// Three outcomes: --sandbox gives enabled and not as_kind, --no-sandbox gives neither, and no flag
// gives as_kind with enabled false for the time being. The flags are taken by value so that their
// options can be moved out.
void apply_sandbox_flags(SandboxFlags f, RunOptions& options) {
  f.options.enabled = f.on && !f.off;
  // Made absolute here, while the user's current directory still applies; a relative path would
  // mean something else if read from another directory. The normal form is textual, so symbolic
  // links are not resolved.
  for (auto& path : f.options.read_only) path = std::filesystem::absolute(path).lexically_normal().string();
  options.sandbox = std::move(f.options);
  options.sandbox_as_kind = !f.on && !f.off;
}

void add_player_check_flag(CLI::App* cmd, bool& off) {
  cmd->add_flag("--no-player-check", off,
                "play no check game: a player that cannot start or move then loses every game instead of stopping "
                "the run");
}

// sandbox_default changes only the help text. What happens without either sandbox flag is settled
// through sandbox_as_kind in apply_sandbox_flags.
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
  add_player_check_flag(cmd, f.no_player_check);
  add_sandbox_flags(cmd, f.sandbox, sandbox_default ? " (the default)" : "");
}

void add_affinity_flag(CLI::App* cmd, bool& affinity) {
  cmd->add_flag("--affinity", affinity,
                "pin each game (referee and both players) to one core, a core per job while there are enough: "
                "players no longer migrate between cores or share one with another game");
}

// cmd must be the command add_run_flags was called on, since counting an option the command does
// not have throws.
RunOptions run_options(CLI::App* cmd, const RunFlags& f, const std::vector<std::string>& words) {
  RunOptions o;
  o.dir = f.out;
  // PositiveNumber keeps a typed 0 out, so 0 here means that -j was not given.
  o.jobs = f.jobs > 0 ? f.jobs : host::core_count();
  o.stderr_cap = f.stderr_cap;
  o.rating_every = f.rating_every;
  // The optional is dereferenced without a test, relying on the IsMember list of --replays. A word
  // added to that list must also be known to parse_replay_policy.
  o.replays = *parse_replay_policy(f.replays);
  o.seed_given = cmd->count("--seed") > 0;
  o.affinity = f.affinity;
  o.check_players = !f.no_player_check;
  o.words = words;
  apply_sandbox_flags(f.sandbox, o);
  return o;
}

namespace {

std::uint64_t random_seed() {
  std::random_device device;
  // Each draw gives 32 bits: one fills the upper half, the other the lower. The cast must come
  // before the shift, as shifting a 32-bit value by 32 is undefined.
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

namespace {

// Three comma-separated finite numbers, or none.
std::optional<std::array<double, 3>> three_numbers(const std::string& text) {
  std::array<double, 3> out{};
  std::size_t start = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    auto comma = text.find(',', start);
    // The first two numbers need a comma after them and the third must have none: "1,2" fails at k
    // = 1, "1,2,3,4" at k = 2.
    if ((k < 2) != (comma != std::string::npos)) return std::nullopt;
    auto word = text.substr(start, k < 2 ? comma - start : std::string::npos);
    // strtod would skip leading blanks, and an empty word would pass the end test below as 0, so
    // both are refused first.
    if (word.empty() || std::isspace(static_cast<unsigned char>(word.front()))) return std::nullopt;
    char* end = nullptr;
    out[k] = std::strtod(word.c_str(), &end);
    // The end test refuses trailing text such as "350x"; isfinite refuses "nan", "inf" and
    // overflows such as "1e999".
    if (end != word.c_str() + word.size() || !std::isfinite(out[k])) return std::nullopt;
    // In the last round comma is npos and the sum wraps to 0, which is harmless because the loop
    // ends there.
    start = comma + 1;
  }
  return out;
}

}  // namespace

Glicko2Rating glicko2_player_option(const std::string& text) {
  auto n = three_numbers(text);
  if (!n || !((*n)[1] > 0) || !((*n)[2] > 0))
    throw usage_error("--glicko2 wants RATING,RD,VOLATILITY (RD and VOLATILITY above 0, as 1500,350,0.06), not " + text);
  return {(*n)[0], (*n)[1], (*n)[2]};
}

Glicko2Game glicko2_game_option(const std::string& text) {
  auto n = three_numbers(text);
  if (!n || !((*n)[1] > 0) || !((*n)[2] >= 0 && (*n)[2] <= 1))
    throw usage_error("--vs wants RATING,RD,SCORE (RD above 0, SCORE 1 for a win, 0.5 a draw, 0 a loss), not " + text);
  return {(*n)[0], (*n)[1], (*n)[2]};
}

namespace {

// `NAME=value` before a command sets its environment.
bool is_assignment(const std::string& word) {
  auto equals = word.find('=');
  // find gives npos, the largest value, when there is no slash, so A=1 passes. A=/bin passes too
  // (2 > 1), but ./a=b is a program path (1 < 3), and =x has no name.
  return equals != std::string::npos && equals > 0 && word.find('/') > equals;
}

}  // namespace

std::string program_name(const std::string& cmd) {
  auto words = command_words(cmd);
  // Skips leading assignments and exec: in "A=1 exec ./bots/winner {seed}" the first word left is
  // ./bots/winner, which gives winner.
  auto first = std::find_if(words.begin(), words.end(), [](const std::string& w) { return w != "exec" && !is_assignment(w); });
  auto word = first == words.end() ? std::string() : *first;
  while (word.size() > 1 && word.back() == '/') word.pop_back();
  // Without a slash, npos + 1 wraps to 0 and the whole word is kept. A bare "/" leaves nothing, so
  // the full command text serves as the name.
  auto name = word.substr(word.find_last_of('/') + 1);
  return name.empty() ? cmd : name;
}

void add_duel(CLI::App& parent, DuelWords& d, const std::string& help) {
  // Set before the options are added, because capture_default_str copies the current value into
  // the help at that moment.
  d.plan.pairs = 100;
  d.cmd = parent.add_subcommand("duel", help);
  d.cmd->add_option("CMD_A", d.a, "first player's command (run through the shell)")->required();
  d.cmd->add_option("CMD_B", d.b, "second player's command")->required();
  d.cmd->add_option("--name-a", d.name_a, "the first player's name (default: the file name of its program)");
  d.cmd->add_option("--name-b", d.name_b, "the second player's name (default: the file name of its program)");
  d.cmd->add_option("-n,--pairs", d.plan.pairs, "game pairs to play")->capture_default_str()->check(CLI::PositiveNumber);
  d.cmd->add_option("--sprt", d.sprt, "stop when the test decides: elo0=E0,elo1=E1,alpha=A,beta=B,model=normalized|logistic");
  add_run_flags(d.cmd, d.flags, false);
}

namespace {

// Names for players that are named by their programs: the second one
// numbered when both are alike.
std::array<std::string, 2> distinct_names(std::string a, std::string b, bool b_given) {
  // A name the user gave is left alone. Two programs called bot become bot and bot-2; with
  // --name-b bot, the first player becomes bot-2 instead.
  if (a == b) (b_given ? a : b) += "-2";
  return {a, b};
}

}  // namespace

PlanParams duel_plan(DuelWords& d) {
  auto here = host::current_directory();
  bool a_given = d.cmd->count("--name-a") > 0, b_given = d.cmd->count("--name-b") > 0;
  // Must come before distinct_names, which would otherwise alter a name that was asked for.
  if (a_given && b_given && d.name_a == d.name_b) throw usage_error("two players are named " + d.name_a);
  auto names = distinct_names(a_given ? d.name_a : program_name(d.a), b_given ? d.name_b : program_name(d.b),
                              b_given);
  d.plan.players = {{names[0], d.a, here}, {names[1], d.b, here}};
  // A folder started before players were named this way (or under other
  // names) goes on under the names it holds, when no name is asked for.
  if (!a_given && !b_given) {
    auto stored = read_arena_file(d.flags.out);
    // Dereferences stored and indexes its players, so it may be called only after the presence and
    // size tests in the condition below. Command and directory must both match, seat by seat; the
    // same two players in swapped order do not count.
    auto same_player = [&](std::size_t i) {
      return stored->players[i].cmd == d.plan.players[i].cmd && stored->players[i].dir == d.plan.players[i].dir;
    };
    if (stored && stored->kind == RunKind::duel && stored->players.size() == 2 && same_player(0) && same_player(1))
      for (std::size_t i = 0; i < 2; ++i) d.plan.players[i].name = stored->players[i].name;
  }
  // A drawn seed differs on each call; seed_given in run_options tells the run whether the seed
  // was asked for.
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
  // Left unset without the option, so that an empty name is not mistaken for a player.
  if (t.cmd->count("--gauntlet")) t.plan.gauntlet = t.gauntlet;
  t.plan.seed = t.cmd->count("--seed") ? t.flags.seed : random_seed();
  return t.plan;
}

std::int64_t planned_game(const PlanParams& plan, std::int64_t game) {
  auto total = game_count(plan);
  // Games count from 0: with a total of 200, 199 is the last one accepted and 200 is refused.
  if (game < 0 || game >= total) throw usage_error("the plan has games 0 to " + std::to_string(total - 1));
  return game;
}

}  // namespace slotarena
