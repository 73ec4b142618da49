/*
 * Plays a plan in one folder, from the start or from the results already there, and reports on it.
 * run_plan loads the recorded games, lists the missing ones and passes them on with callbacks that
 * log each verdict, add it to `records` and update the status line. Status figure, stopping rule
 * and final report all read that one vector, so they agree on which games count. A decided SPRT
 * leaves nothing to play at the start and asks for a stop during play. Games that failed to run do
 * not prevent the report but change the exit status.
 */
#include <set>

#include "arena/base/arena_failure.h"
#include "arena/cli/commands.h"
#include "arena/game/play_game.h"
#include "arena/host/system.h"
#include "arena/report/report.h"
#include "arena/run/progress.h"
#include "arena/run/resumable_games.h"
#include "arena/run/supervisor.h"
#include "arena/store/run_folder.h"

namespace slotarena {

std::string unplayed_text(const GameSpec& spec, const std::string& why) {
  return "game " + std::to_string(spec.game) + " failed to run, left unplayed: " + why + "\n";
}

namespace {

// The figure on the status line: the SPRT's LLR when there is one, else the
// duel's Elo ±, per pair once there are pairs.
std::string current_figure(const PlanParams& p, const std::vector<GameRecord>& records) {
  // Empty for a tournament, which has no single figure, and before the first record.
  if (p.kind != RunKind::duel || records.empty()) return "";
  auto counts = duel_counts(p, records);
  char text[128];
  if (p.sprt) {
    auto r = sprt(counts.penta, *p.sprt);
    std::snprintf(text, sizeof text, "LLR %.2f (%.2f, %.2f)", r.llr, r.lower, r.upper);
    return text;
  }
  auto s = counts.penta.pairs() > 0 ? pentanomial(counts.penta) : trinomial(counts.wdl);
  if (!s.elo) return "Elo -";
  if (!s.elo_pm) {
    std::snprintf(text, sizeof text, "Elo %+.1f", *s.elo);
    return text;
  }
  std::snprintf(text, sizeof text, "Elo %+.1f ± %.1f", *s.elo, *s.elo_pm);
  return text;
}

bool sprt_decided(const PlanParams& p, const std::vector<GameRecord>& records) {
  if (!p.sprt) return false;
  return sprt(duel_counts(p, records).penta, *p.sprt).decision != SprtDecision::none;
}

}  // namespace

int run_plan(PlanParams wanted, const RunOptions& options) {
  const auto plan = settle_plan(options.dir, std::move(wanted), options.seed_given);
  auto total = game_count(plan);
  auto loaded = load_results(options.dir, total);
  // A copy, not a move: `loaded` is still needed whole by the ResultLog below, while `records`
  // grows with each game.
  auto records = loaded.records;
  std::set<std::int64_t> done;
  for (const auto& r : records) done.insert(r.game);
  std::vector<std::int64_t> pending;
  // Without this test, resuming a run that its SPRT had already ended would play the remaining
  // games after all.
  if (!sprt_decided(plan, records))
    for (std::int64_t g = 0; g < total; ++g)
      if (!done.count(g)) pending.push_back(g);

  // Descriptor 2 is standard error. The count starts at the games already recorded, so a resumed
  // run does not begin again from 0.
  Progress progress(host::is_terminal(2), total, static_cast<std::int64_t>(records.size()));
  int cores = host::core_count();
  if (options.jobs > cores)
    progress.text("warning: -j " + std::to_string(options.jobs) + " exceeds the " + std::to_string(cores) +
                  " cores; players slowed by the load may lose on time\n");
  if (!pending.empty() && !records.empty())
    progress.text("resuming: " + std::to_string(records.size()) + " of " + std::to_string(total) +
                  " games recorded, " + std::to_string(pending.size()) + " to play\n");

  ResultLog log(results_file(options.dir), loaded);
  prepare_supervisor();
  SupervisorOptions supervise;
  supervise.run_dir = options.dir;
  supervise.jobs = options.jobs;
  supervise.stderr_cap = options.stderr_cap;
  supervise.replays = options.replays;
  supervise.sandbox = options.sandbox;
  SupervisorCallbacks callbacks;
  // The line is logged before the game enters `records`, so no figure or decision rests on a game
  // that was not yet handed to the log. Returning false asks for the play to stop.
  callbacks.on_record = [&](const GameRecord& r, const Json& line) {
    log.append(line);
    records.push_back(r);
    progress.game_done(r, current_figure(plan, records));
    auto games = static_cast<std::int64_t>(records.size());
    // Two games make a pair, so a rating_every of 10 prints tables at 20, 40 and so on. Testing
    // for > 0 first avoids a modulo by zero.
    if (options.rating_every > 0 && games % (2 * options.rating_every) == 0 && games < total)
      progress.text(report_text(build_report(plan, records, {0})));
    return !sprt_decided(plan, records);
  };
  callbacks.on_failure = [&](const GameSpec& spec, const std::string& why) {
    progress.text(unplayed_text(spec, why));
  };
  callbacks.on_tick = [&] { progress.tick(current_figure(plan, records)); };
  // The lambda gives the current number of records, which a plain value taken here would not
  // follow as games finish.
  int failures = run_games_resumably(
      plan, pending, supervise, callbacks, progress, [&] { return static_cast<std::int64_t>(records.size()); }, total,
      options.words);
  auto report = build_report(plan, records);
  write_report_file(options.dir, report);
  std::fputs(report_text(report).c_str(), stdout);
  if (repeats_make_stats_meaningless(records))
    std::fputs("warning: deterministic players repeat their games; give them the seed ({seed} or SLOTARENA_SEED)\n",
               stderr);
  // Comes after the report, so the games that did run are reported even if others failed.
  if (failures > 0) {
    std::fprintf(stderr, "slotarena: %d games failed to run; the same command plays them\n", failures);
    return exit_status(ArenaFailureKind::infrastructure);
  }
  return 0;
}

}  // namespace slotarena
