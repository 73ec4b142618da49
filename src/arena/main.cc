// slotarena's entry: the command line (CLI11), dispatch to the commands, and
// the one place that prints a failure and turns it into the exit status.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <random>

#include "arena/arena_failure.h"
#include "arena/commands.h"
#include "arena/game_process.h"
#include "arena/os.h"

namespace {

using namespace slotarena;

// Parses the command line, gathers the flags of the chosen subcommand into a parameter object and
// hands it to the function that carries the command out. CLI11 writes through references into
// local variables of run, and these are read only after parsing has succeeded. Checks that the
// parser cannot express are made afterwards and throw usage errors. main catches what is thrown,
// prints it and turns it into the exit status.
struct RunFlags {
  // 0 stands for "not given"; the option itself accepts only positive numbers, and run_options
  // puts the core count in its place.
  int jobs = 0;
  std::uint64_t seed = 0;
  std::string out = "slotarena-run";
  // 1048576 bytes per player and game.
  std::int64_t stderr_cap = 1 << 20;
  std::int64_t rating_every = 100;
  std::string replays = "failed";
};

// The options keep references to the fields of f, so f must outlive the parse. Both duel and
// tournament use this, each with its own RunFlags.
void add_run_flags(CLI::App* cmd, RunFlags& f) {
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
}

// Must run after the parse, since it reads the final flag values and asks cmd which options were
// given.
RunOptions run_options(CLI::App* cmd, const RunFlags& f, const std::vector<std::string>& words) {
  RunOptions o;
  o.dir = f.out;
  o.jobs = f.jobs > 0 ? f.jobs : os::core_count();
  o.stderr_cap = f.stderr_cap;
  o.rating_every = f.rating_every;
  // Dereferenced without a check: IsMember in add_run_flags lets only none, failed and all
  // through, and run itself sets nothing but "all".
  o.replays = *parse_replay_policy(f.replays);
  // Counts the option instead of looking at its value, because 0 is a valid seed and also the
  // default.
  o.seed_given = cmd->count("--seed") > 0;
  o.words = words;
  return o;
}

// Joins two 32-bit draws, one in the upper half and one in the lower. The shifted half has zeros
// below, so XOR just merges them: 1 and 2 give 0x100000002.
std::uint64_t random_seed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Turns a text that does not parse into a usage error that shows the expected form; duel and stats
// share it.
SprtParams sprt_option(const std::string& text) {
  auto p = parse_sprt(text);
  if (!p)
    throw usage_error("--sprt wants elo0=E0,elo1=E1,alpha=A,beta=B,model=normalized|logistic (elo0 != elo1, 0 < A, B, A + B < 1), not " +
                      text);
  return *p;
}

// Returns the exit status of the command, or throws for main to report. Every variable bound to an
// option is declared before the parse and stays in scope until its command has run.
int run(int argc, char** argv) {
  CLI::App app{"slotarena: plays many slotduel matches between player programs, fairly, and says which is stronger"};
  // Exactly one subcommand has to be named; the dispatch below relies on it.
  app.require_subcommand(1);
  // The command line as typed, program name included, kept for the run options.
  std::vector<std::string> words(argv, argv + argc);

  PlanParams duel;
  std::string duel_a, duel_b, duel_sprt;
  RunFlags duel_flags;
  auto* duel_cmd = app.add_subcommand("duel", "game pairs, seats swapped, between two player commands");
  duel_cmd->add_option("CMD_A", duel_a, "first player's command (run through the shell)")->required();
  duel_cmd->add_option("CMD_B", duel_b, "second player's command")->required();
  duel_cmd->add_option("-n,--pairs", duel.pairs, "game pairs to play")->capture_default_str()->check(CLI::PositiveNumber);
  duel_cmd->add_option("--sprt", duel_sprt, "stop when the test decides: elo0=E0,elo1=E1,alpha=A,beta=B,model=normalized|logistic");
  add_run_flags(duel_cmd, duel_flags);
  duel.pairs = 100;

  PlanParams tournament;
  tournament.kind = RunKind::tournament;
  std::string players_file, gauntlet;
  RunFlags tournament_flags;
  auto* tournament_cmd = app.add_subcommand("tournament", "a round-robin, or a gauntlet of one player against the others");
  tournament_cmd->add_option("PLAYERS", players_file, "JSON: [{\"name\": ..., \"cmd\": ..., \"dir\": ...}, ...]")
      ->required();
  tournament_cmd->add_option("--pairs", tournament.pairs, "game pairs per encounter")->check(CLI::PositiveNumber);
  tournament_cmd->add_option("--gauntlet", gauntlet, "the player who meets all others (and only they meet)");
  add_run_flags(tournament_cmd, tournament_flags);
  tournament.pairs = 1;

  std::string report_dir;
  bool report_json = false;
  std::string report_html;
  auto* report_cmd = app.add_subcommand("report", "the tables of a run folder");
  report_cmd->add_option("DIR", report_dir, "run folder")->required();
  // The option is kept in a variable so that --html can exclude it; giving both is a parse error.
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
  // The empty group hides the subcommand from the help text, yet it parses like the others.
  auto* game_cmd = app.add_subcommand(kGameCommand, "");
  game_cmd->group("");  // internal: one game, started by the arena itself
  game_cmd->add_option("JOB", job)->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit prints the help or the error message. A request for help counts as a parse "error" with
    // status 0 and stays 0; CLI11's various other codes all become 2.
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }

  if (game_cmd->parsed()) return run_game_process(job);
  if (duel_cmd->parsed()) {
    auto here = os::current_directory();
    // Two equal commands would give both players the same name, so they are told apart by a
    // prefix: "./bot" against itself becomes "A: ./bot" and "B: ./bot". The commands themselves
    // stay unchanged.
    bool same = duel_a == duel_b;
    duel.players = {{same ? "A: " + duel_a : duel_a, duel_a, here}, {same ? "B: " + duel_b : duel_b, duel_b, here}};
    // A seed given as 0 is used as such; only a missing option leads to a random one.
    duel.seed = duel_cmd->count("--seed") ? duel_flags.seed : random_seed();
    if (duel_cmd->count("--sprt")) duel.sprt = sprt_option(duel_sprt);
    // One pair is a look at two players: every game of it is worth a replay.
    if (!duel_cmd->count("--replays") && duel.pairs == 1) duel_flags.replays = "all";
    return run_plan(duel, run_options(duel_cmd, duel_flags, words));
  }
  if (tournament_cmd->parsed()) {
    tournament.players = load_players(players_file);
    // Set only when the option is present, so that no gauntlet differs from one with an empty
    // name.
    if (tournament_cmd->count("--gauntlet")) tournament.gauntlet = gauntlet;
    tournament.seed = tournament_cmd->count("--seed") ? tournament_flags.seed : random_seed();
    return run_plan(tournament, run_options(tournament_cmd, tournament_flags, words));
  }
  if (report_cmd->parsed())
    return report_cmd->count("--html") ? report_page_command(report_dir, report_html)
                                       : report_command(report_dir, report_json);
  if (replay_cmd->parsed()) {
    // Neither flag is required on its own, so the parser accepts a bare file and the check has to
    // be made here.
    if (!replay_check && !replay_cmd->count("--html")) throw usage_error("replay wants --check, --html OUT.html or both");
    return replay_command(replay_file, replay_check, replay_html);
  }
  if (stats_cmd->parsed()) {
    StatsInput input;
    // expected(3) makes the parser refuse other lengths, so the vector has three values or,
    // without the option, none. The same holds for --penta with five.
    if (wdl.size() == 3) input.wdl = Wdl{wdl[0], wdl[1], wdl[2]};
    if (penta.size() == 5) input.penta = Penta{{penta[0], penta[1], penta[2], penta[3], penta[4]}};
    if (!input.wdl && !input.penta) throw usage_error("stats wants --wdl W D L or --penta LL LD WLDD WD WW");
    if (stats_cmd->count("--sprt")) input.sprt = sprt_option(stats_sprt);
    input.json = stats_json;
    return stats_command(input);
  }
  // With one subcommand required and all the others handled above, only reproduce remains.
  return reproduce_command(reproduce_dir, reproduce_game);
}

}  // namespace

// The last stop for exceptions: an ArenaFailure brings its own kind and so its exit status, and
// any other standard exception counts as an infrastructure failure.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const ArenaFailure& f) {
    // Standard output may be buffered; flushing it first keeps the message behind the output
    // already produced when both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "slotarena: %s\n", f.text.c_str());
    return exit_status(f.kind);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "slotarena: %s\n", e.what());
    return exit_status(ArenaFailureKind::infrastructure);
  }
}
