// stats, the statistics calculator, and reproduce, the slotduel command line
// that plays one game of a run again by hand.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "arena/base/arena_failure.h"
#include "arena/cli/command_group.h"
#include "arena/cli/commands.h"
#include "arena/cli/run_words.h"
#include "arena/game/play_game.h"
#include "arena/host/system.h"
#include "arena/report/report.h"
#include "arena/sandbox/sandbox_setup.h"
#include "arena/sandbox/shell_words.h"
#include "arena/store/run_folder.h"

namespace slotarena {

// Needs wdl or penta to be set: without wdl, penta is dereferenced untested. run_named checks this
// before calling. If both were set, wdl would win, here and in the test below.
int stats_command(const StatsInput& input) {
  auto summary = input.wdl ? trinomial(*input.wdl) : pentanomial(*input.penta);
  Json j = summary_json(summary);
  if (input.sprt) {
    auto r = input.wdl ? sprt(*input.wdl, *input.sprt) : sprt(*input.penta, *input.sprt);
    auto test = sprt_result_json(*input.sprt, r);
    // The test's results join the summary in one flat object; a key present in both takes the
    // test's value.
    for (auto& [key, value] : test.items()) j[key] = value;
  }
  if (input.json) {
    std::puts(j.dump().c_str());
    return 0;
  }
  // Values are printed as JSON text, so strings keep their quotes in the table.
  for (auto& [key, value] : j.items()) std::printf("%-10s %s\n", key.c_str(), value.dump().c_str());
  return 0;
}

int glicko2_command(const Glicko2Input& input) {
  auto r = glicko2_update(input.player, input.games, {input.tau});
  Json j = {{"rating", r.rating}, {"rd", r.rd}, {"volatility", r.volatility}};
  if (input.json) {
    std::puts(j.dump().c_str());
    return 0;
  }
  // Rounded for reading, with more places for the volatility because it is small (0.06, say);
  // --json gives the unrounded numbers.
  std::printf("%-10s %.2f\n%-10s %.2f\n%-10s %.6f\n", "rating", r.rating, "rd", r.rd, "volatility", r.volatility);
  return 0;
}

// Plays nothing: it looks the game up in the stored plan and prints a shell line for the user to
// run. A number outside the plan ends in planned_game's usage failure.
int reproduce_command(const std::string& dir, std::int64_t game, const SandboxOptions& sandbox) {
  auto plan = stored_plan(dir);
  auto spec = game_at(plan, planned_game(plan, game));
  // The players get the game's seed in their environment as in the game.
  host::set_environment("SLOTARENA_SEED", std::to_string(spec.seed));
  std::vector<std::string> hidden;
  std::string bwrap;
  // Done only for a sandboxed line, so --no-sandbox does not look for bubblewrap.
  if (sandbox.enabled) {
    hidden = private_paths(dir, plan.players);
    bwrap = find_bubblewrap();
  }
  // Builds from the inside out: the seed goes into the command, then the player's directory, then
  // the sandbox if wanted. Quoting comes last and covers the whole, so the user's shell hands
  // slotduel each player as a single argument.
  auto text = [&](const Player& p) {
    auto command = player_command(with_seed(p.cmd, spec.seed), p.dir);
    return shell_quote(sandbox.enabled ? sandboxed_command_text(sandbox, bwrap, p.dir, hidden, command) : command);
  };
  // The seats are indexes into the plan's players. Printing seat 0 first keeps the seating of the
  // original game.
  const auto& a = plan.players[static_cast<std::size_t>(spec.seat0)];
  const auto& b = plan.players[static_cast<std::size_t>(spec.seat1)];
  std::printf("SLOTARENA_SEED=%u %s match %s %s\n", spec.seed, shell_quote(slotduel_path()).c_str(), text(a).c_str(),
              text(b).c_str());
  return 0;
}

namespace {

// CLI11 holds references to the fields, so the object must stay alive and in place from add_to
// until parsing ends. add_to must run before run_named, which uses the command pointers it sets.
class StatsReproduceCommands : public CommandGroup {
 public:
  void add_to(CLI::App& app) override {
    stats_cmd_ = app.add_subcommand("stats", "the statistics calculator");
    auto* wdl_opt =
        stats_cmd_->add_option("--wdl", wdl_, "wins, draws, losses")->expected(3)->check(CLI::NonNegativeNumber);
    auto* penta_opt = stats_cmd_->add_option("--penta", penta_, "pairs scoring LL, LD, WL+DD, WD, WW")
                          ->expected(5)
                          ->check(CLI::NonNegativeNumber);
    wdl_opt->excludes(penta_opt);
    auto* sprt_opt =
        stats_cmd_->add_option("--sprt", stats_sprt_, "elo0=E0,elo1=E1,alpha=A,beta=B,model=normalized|logistic");
    auto* glicko2_opt = stats_cmd_->add_option(
        "--glicko2", glicko2_, "a Glicko-2 rating period for the player at RATING,RD,VOLATILITY (as 1500,350,0.06)");
    // Makes --glicko2 a mode of its own; --tau and --vs in turn are refused without it.
    glicko2_opt->excludes(wdl_opt)->excludes(penta_opt)->excludes(sprt_opt);
    stats_cmd_->add_option("--tau", glicko2_tau_, "Glicko-2: how fast the volatility may change")
        ->default_val(0.5)
        ->needs(glicko2_opt);
    stats_cmd_->add_option("--vs", glicko2_vs_, "Glicko-2: one game, the opponent's RATING,RD and the player's SCORE")
        ->needs(glicko2_opt);
    stats_cmd_->add_flag("--json", stats_json_, "one JSON object");

    reproduce_cmd_ = app.add_subcommand("reproduce", "the slotduel command line that replays one game by hand");
    reproduce_cmd_->add_option("DIR", reproduce_dir_, "run folder")->required();
    reproduce_cmd_->add_option("GAME", reproduce_game_, "game number")->required();
    add_sandbox_flags(reproduce_cmd_, reproduce_sandbox_,
                      " (the default: the players may be untrusted; its /tmp is a memory file system, and the "
                      "command needs setpriv and prlimit, from util-linux)");
  }

  // Returns the exit status of the command that was named, or nothing when it was neither of these
  // two.
  std::optional<int> run_named() override {
    // Tested before plain stats, which would demand --wdl or --penta.
    if (stats_cmd_->parsed() && stats_cmd_->count("--glicko2")) {
      Glicko2Input input;
      input.player = glicko2_player_option(glicko2_);
      for (const auto& game : glicko2_vs_) input.games.push_back(glicko2_game_option(game));
      // Written as a negated comparison so that NaN is refused too; isfinite then refuses
      // infinity.
      if (!(glicko2_tau_ > 0) || !std::isfinite(glicko2_tau_))
        throw usage_error("--tau wants a number above 0 (Glickman suggests 0.3 to 1.2), not " +
                          std::to_string(glicko2_tau_));
      input.tau = glicko2_tau_;
      input.json = stats_json_;
      return glicko2_command(input);
    }
    if (stats_cmd_->parsed()) {
      StatsInput input;
      // The option takes exactly three values, so the vector is either full or still empty, which
      // means not given. The same holds for --penta and its five.
      if (wdl_.size() == 3) input.wdl = Wdl{wdl_[0], wdl_[1], wdl_[2]};
      if (penta_.size() == 5) input.penta = Penta{{penta_[0], penta_[1], penta_[2], penta_[3], penta_[4]}};
      if (!input.wdl && !input.penta)
        throw usage_error("stats wants --wdl W D L, --penta LL LD WLDD WD WW or --glicko2 RATING,RD,VOLATILITY");
      if (stats_cmd_->count("--sprt")) input.sprt = sprt_option(stats_sprt_);
      input.json = stats_json_;
      return stats_command(input);
    }
    if (reproduce_cmd_->parsed()) {
      auto sandbox = reproduce_sandbox_.options;
      // No plan kind decides here, unlike in apply_sandbox_flags: the sandbox is on unless
      // --no-sandbox is given, and --sandbox merely confirms it.
      sandbox.enabled = !reproduce_sandbox_.off;
      // The printed line may be run from another directory, where a relative path would point
      // elsewhere.
      for (auto& path : sandbox.read_only) path = std::filesystem::absolute(path).lexically_normal().string();
      return reproduce_command(reproduce_dir_, reproduce_game_, sandbox);
    }
    return std::nullopt;
  }

 private:
  CLI::App* stats_cmd_ = nullptr;
  std::vector<std::int64_t> wdl_, penta_;
  std::string stats_sprt_;
  bool stats_json_ = false;
  std::string glicko2_;
  double glicko2_tau_ = 0.5;
  std::vector<std::string> glicko2_vs_;
  CLI::App* reproduce_cmd_ = nullptr;
  std::string reproduce_dir_;
  std::int64_t reproduce_game_ = 0;
  SandboxFlags reproduce_sandbox_;
};

}  // namespace

std::unique_ptr<CommandGroup> stats_reproduce_commands() { return std::make_unique<StatsReproduceCommands>(); }

}  // namespace slotarena
