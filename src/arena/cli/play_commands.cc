// duel and tournament: a run played here, start to end or resumed, with its
// report at the end; and the players file of a tournament.
#include <cstdio>
#include <numeric>

#include "arena/base/arena_failure.h"
#include "arena/base/text.h"
#include "arena/cli/command_group.h"
#include "arena/cli/commands.h"
#include "arena/cli/run_words.h"
#include "arena/host/system.h"
#include "arena/report/report.h"
#include "arena/run/run_loop.h"
#include "arena/store/run_folder.h"

namespace slotarena {

namespace {

// The figure on the status line: the SPRT's LLR when there is one, else the
// duel's Elo ±, per pair once there are pairs.
std::string current_figure(const PlanParams& p, const std::vector<GameRecord>& records) {
  // Tournaments have no single figure to show, and with no records there is nothing to compute one
  // from.
  if (p.kind != RunKind::duel || records.empty()) return "";
  auto counts = duel_counts(p, records);
  char text[128];
  if (p.sprt) {
    auto r = sprt(counts.penta, *p.sprt);
    std::snprintf(text, sizeof text, "LLR %.2f (%.2f, %.2f)", r.llr, r.lower, r.upper);
    return text;
  }
  // Until the first pair is complete the pair counts are empty, so the estimate falls back on
  // wins, draws and losses of single games.
  auto s = counts.penta.pairs() > 0 ? pentanomial(counts.penta) : trinomial(counts.wdl);
  // With no Elo but a lower bound of 120.5 the text is "Elo > +120.5"; with only an upper bound
  // the sign turns to "<".
  if (!s.elo && (s.elo_lower || s.elo_upper)) {
    // A score of 0 or 1 has no Elo, only a bound on one side.
    std::snprintf(text, sizeof text, "Elo %s %+.1f", s.elo_lower ? ">" : "<",
                  s.elo_lower ? *s.elo_lower : *s.elo_upper);
    return text;
  }
  if (!s.elo) return "Elo -";
  // An Elo can come without a margin, so elo_pm is tested before it is dereferenced.
  if (!s.elo_pm) {
    std::snprintf(text, sizeof text, "Elo %+.1f", *s.elo);
    return text;
  }
  std::snprintf(text, sizeof text, "Elo %+.1f ± %.1f", *s.elo, *s.elo_pm);
  return text;
}

// Recounts all records on each call and keeps no state, so it gives the same answer for games just
// played and for games loaded from an earlier run. A plan without an SPRT is never decided.
bool sprt_decided(const PlanParams& p, const std::vector<GameRecord>& records) {
  if (!p.sprt) return false;
  return sprt(duel_counts(p, records).penta, *p.sprt).decision != SprtDecision::none;
}

}  // namespace

std::vector<Player> load_players(const std::string& path) {
  auto text = read_whole_file(path);
  if (!text) throw usage_error("cannot read " + path);
  // Reports bad input through `error` and an empty value, so no exception needs catching here.
  auto parsed = parse_bounded_json(*text);
  if (!parsed.value) throw usage_error(path + " is not JSON: " + parsed.error);
  const Json& j = *parsed.value;
  if (!j.is_array()) throw usage_error(path + " must hold an array of players");
  std::vector<Player> players;
  auto here = std::filesystem::path(host::current_directory());
  for (const auto& entry : j) {
    // contains() guards each lookup: operator[] on a const object requires the key to be there.
    if (!entry.is_object() || !entry.contains("name") || !entry.contains("cmd") || !entry["name"].is_string() ||
        !entry["cmd"].is_string() || (entry.contains("dir") && !entry["dir"].is_string()))
      throw usage_error(path + ": each player is {\"name\": TEXT, \"cmd\": TEXT, \"dir\": TEXT (optional)}");
    // Joining with an absolute dir yields that dir alone; a relative or absent one is resolved
    // against the current directory.
    auto dir = here / entry.value("dir", std::string("."));
    players.push_back({entry["name"], entry["cmd"], dir.lexically_normal().string()});
  }
  return players;
}

// Hands the loop all the games of the plan, 0 to total - 1, and leaves it to skip those already in
// the results file, so a first run and a resumed one take the same path.
int run_plan(PlanParams wanted, const RunOptions& options) {
  const auto plan = settle_plan(options.dir, std::move(wanted), options.seed_given);
  auto total = game_count(plan);
  std::vector<std::int64_t> games(static_cast<std::size_t>(total));
  std::iota(games.begin(), games.end(), std::int64_t{0});
  // The callbacks hold references to plan, total and options, so these must outlive the loop. All
  // of them do, being parameters or declared before it.
  RunWatch watch;
  watch.figure = [&](const std::vector<GameRecord>& records) { return current_figure(plan, records); };
  watch.go_on = [&](const std::vector<GameRecord>& records) { return !sprt_decided(plan, records); };
  watch.between_games = [&](const std::vector<GameRecord>& records, Progress& progress) {
    auto played = static_cast<std::int64_t>(records.size());
    // rating_every counts pairs: a value of 10 prints tables after games 20, 40 and so on. The
    // test for > 0 comes first because it protects the modulo from a zero divisor. The last game
    // is left out, as the final report follows it anyway.
    if (options.rating_every > 0 && played % 2 == 0 && played / 2 % options.rating_every == 0 && played < total)
      progress.text(report_text(tally_report(plan, records, {0})));
  };
  RunLoop loop(plan, games, results_file(options.dir), options, std::move(watch));

  int cores = host::core_count();
  // Only warns; the number of jobs stays as asked.
  if (options.jobs > cores)
    loop.note("warning: -j " + std::to_string(options.jobs) + " exceeds the " + std::to_string(cores) +
              " cores; players slowed by the load may lose on time\n");
  loop.note_resuming("");
  int failures = loop.play();
  // Report file and tables are produced even when some games failed; the failures show only
  // afterwards, in the message and the exit status.
  auto report = tally_report(plan, loop.records());
  write_report_file(options.dir, report_json(report));
  std::fputs(report_text(report).c_str(), stdout);
  if (repeats_make_stats_meaningless(loop.records()))
    std::fputs("warning: deterministic players repeat their games; give them the seed ({seed} or SLOTARENA_SEED)\n",
               stderr);
  if (failures > 0) {
    std::fprintf(stderr, "slotarena: %d games failed to run; the same command plays them\n", failures);
    return exit_status(ArenaFailureKind::infrastructure);
  }
  return 0;
}

namespace {

// Unlike the plan command, which takes the same words, this group plays the games at once in this
// process.
class PlayCommands : public CommandGroup {
 public:
  explicit PlayCommands(std::vector<std::string> words) : words_(std::move(words)) {}

  void add_to(CLI::App& app) override {
    add_duel(app, duel_, "game pairs, seats swapped, between two player commands");
    add_tournament(app, tournament_, "a round-robin, or a gauntlet of one player against the others");
  }

  std::optional<int> run_named() override {
    if (duel_.cmd->parsed()) {
      // One pair is a look at two players: every game of it is worth a replay.
      if (!duel_.cmd->count("--replays") && duel_.plan.pairs == 1) duel_.flags.replays = "all";
      return run_plan(duel_plan(duel_), run_options(duel_.cmd, duel_.flags, words_));
    }
    if (tournament_.cmd->parsed())
      return run_plan(tournament_plan(tournament_), run_options(tournament_.cmd, tournament_.flags, words_));
    return std::nullopt;
  }

 private:
  std::vector<std::string> words_;
  DuelWords duel_;
  TournamentWords tournament_;
};

}  // namespace

std::unique_ptr<CommandGroup> play_commands(const std::vector<std::string>& words) {
  return std::make_unique<PlayCommands>(words);
}

}  // namespace slotarena
