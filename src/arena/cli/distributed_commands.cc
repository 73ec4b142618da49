// plan, run --shard, play-one and merge: a run spread over machines.
#include <cstdio>
#include <filesystem>
#include <set>

#include "arena/base/arena_failure.h"
#include "arena/cli/commands.h"
#include "arena/host/system.h"
#include "arena/plan/shard.h"
#include "arena/report/report.h"
#include "arena/run/progress.h"
#include "arena/run/resumable_games.h"
#include "arena/run/supervisor.h"
#include "arena/store/merge.h"
#include "arena/store/plan_hash.h"
#include "arena/store/run_folder.h"

namespace slotarena {

namespace fs = std::filesystem;

namespace {

PlanParams planned(const std::string& dir) {
  auto plan = read_arena_file(dir);
  if (!plan) throw usage_error(dir + " holds no plan (no arena.json); write one with slotarena plan");
  return *plan;
}

Json plan_line(const PlanParams& plan, const GameSpec& g) {
  return {{"game", g.game},
          {"pair", g.pair},
          {"seat0", plan.players[static_cast<std::size_t>(g.seat0)].name},
          {"seat1", plan.players[static_cast<std::size_t>(g.seat1)].name},
          {"seed", g.seed}};
}

// Plays those of `games` that `results_path` does not hold yet, appending
// each verdict to it as it comes.
int play_part(const PlanParams& plan, const std::vector<std::int64_t>& games, const std::string& results_path,
              const PartOptions& options) {
  auto loaded = load_results_file(results_path, game_count(plan));
  std::set<std::int64_t> done;
  for (const auto& r : loaded.records) done.insert(r.game);
  std::vector<std::int64_t> pending;
  for (auto g : games)
    if (!done.count(g)) pending.push_back(g);
  auto total = static_cast<std::int64_t>(games.size());
  auto recorded = total - static_cast<std::int64_t>(pending.size());

  Progress progress(host::is_terminal(2), total, recorded);
  if (pending.empty()) progress.text("all " + std::to_string(total) + " games recorded in " + results_path + "\n");
  if (recorded > 0 && !pending.empty())
    progress.text("resuming: " + std::to_string(recorded) + " of " + std::to_string(total) + " games recorded in " +
                  results_path + ", " + std::to_string(pending.size()) + " to play\n");
  make_run_folder(options.dir);
  ResultLog log(results_path, loaded);
  prepare_supervisor();
  SupervisorOptions supervise;
  supervise.run_dir = options.dir;
  supervise.jobs = options.jobs;
  supervise.stderr_cap = options.stderr_cap;
  supervise.sandbox = options.sandbox;
  // Untrusted players are a tournament's: its workers sandbox them unless told.
  if (options.sandbox_default) supervise.sandbox.enabled = plan.kind == RunKind::tournament;
  SupervisorCallbacks callbacks;
  callbacks.on_record = [&](const GameRecord& r, const Json& line) {
    log.append(line);
    ++recorded;
    progress.game_done(r, "");
    return true;
  };
  callbacks.on_failure = [&](const GameSpec& spec, const std::string& why) {
    progress.text(unplayed_text(spec, why));
  };
  callbacks.on_tick = [&] { progress.tick(""); };
  int failures =
      run_games_resumably(plan, pending, supervise, callbacks, progress, [&] { return recorded; }, total, options.words);
  if (failures > 0)
    throw infrastructure_error(std::to_string(failures) + " of " + std::to_string(total) +
                               " games failed to run; the same command plays them");
  return 0;
}

}  // namespace

int plan_command(const PlanParams& wanted, const std::string& dir, bool seed_given) {
  auto plan = settle_plan(dir, wanted, seed_given);
  auto total = game_count(plan);
  std::string lines;
  for (std::int64_t g = 0; g < total; ++g) lines += plan_line(plan, game_at(plan, g)).dump() + "\n";
  write_file_atomically(plan_lines_file(dir), lines);
  std::printf("%s: %lld games in %lld pairs, plan %s, master seed %llu\n", dir.c_str(), static_cast<long long>(total),
              static_cast<long long>(total / 2), plan_hash(plan).c_str(), static_cast<unsigned long long>(plan.seed));
  if (!seed_given)
    std::fputs("note: the master seed is kept in the folder; pass --seed to get the same plan anywhere else\n", stderr);
  return 0;
}

int run_shard_command(const std::string& shard_text, const PartOptions& options) {
  auto shard = parse_shard(shard_text);
  if (!shard)
    throw usage_error("--shard wants I/K with 0 <= I < K (K itself counts as 0, for numbering from 1), not " +
                      shard_text);
  auto plan = planned(options.dir);
  return play_part(plan, shard_games(plan, *shard),
                   shard_results_file(options.dir, shard->index, shard->count), options);
}

int play_one_command(std::int64_t game, const PartOptions& options) {
  auto plan = planned(options.dir);
  auto total = game_count(plan);
  if (game < 0 || game >= total) throw usage_error("the plan has games 0 to " + std::to_string(total - 1));
  return play_part(plan, {game}, process_results_file(options.dir, host::host_name(), host::process_id()), options);
}

int merge_command(const MergeOptions& options) {
  const auto& first = options.dirs.front();
  auto plan = planned(first);
  auto hash = plan_hash(plan);
  for (const auto& dir : options.dirs)
    if (auto other = plan_hash(planned(dir)); other != hash)
      throw ArenaFailure{ArenaFailureKind::plan_mismatch, dir + " holds another plan (" + other + ") than " + first +
                                                              " (" + hash + "); only parts of one plan merge"};
  auto target = options.out.empty() ? first : options.out;
  settle_plan(target, plan, true);

  std::vector<std::string> files;
  std::set<std::string> seen;
  auto add = [&](const std::string& file) {
    if (seen.insert(fs::weakly_canonical(file).string()).second) files.push_back(file);
  };
  if (fs::exists(results_file(target))) add(results_file(target));
  for (const auto& dir : options.dirs)
    for (const auto& file : all_results_files(dir)) add(file);
  auto total = game_count(plan);
  auto merged = merge_results(files, total, options.keep_first);

  std::string lines;
  std::vector<GameRecord> records;
  for (auto& [game, m] : merged.games) {
    lines += m.line.dump() + "\n";
    // Each game's standard error files go with its record.
    auto from = fs::path(m.file).parent_path();
    for (const auto& seat : m.record.seats) {
      // A file lost on its way back (a worker's folder not returned) leaves
      // the record pointing nowhere rather than failing the merge.
      if (!seat.stderr_file || !fs::exists(from / *seat.stderr_file) || fs::equivalent(from, target)) continue;
      std::error_code ec;
      fs::copy_file(from / *seat.stderr_file, fs::path(target) / *seat.stderr_file,
                    fs::copy_options::overwrite_existing, ec);
      if (ec) throw run_files_error("cannot copy " + (from / *seat.stderr_file).string() + ": " + ec.message());
    }
    records.push_back(std::move(m.record));
  }
  write_file_atomically(results_file(target), lines);
  write_report_file(target, build_report(plan, records));

  auto count = static_cast<std::int64_t>(records.size());
  std::printf("%s: %lld of %lld planned games from %zu results files (%lld exact duplicates dropped", target.c_str(),
              static_cast<long long>(count), static_cast<long long>(total), files.size(),
              static_cast<long long>(merged.exact_duplicates));
  if (options.keep_first)
    std::printf(", %lld differing repeats set aside", static_cast<long long>(merged.conflicts_kept_first));
  std::puts(")");
  if (count < total) {
    std::string missing;
    int shown = 0;
    for (std::int64_t g = 0; g < total && shown < 5; ++g)
      if (!merged.games.count(g)) missing += (shown++ ? ", " : "") + std::to_string(g);
    std::fprintf(stderr, "warning: %lld games have no result yet (%s%s); play them with play-one or run their shard\n",
                 static_cast<long long>(total - count), missing.c_str(), total - count > shown ? ", ..." : "");
  }
  return 0;
}

}  // namespace slotarena
