// plan, run --shard, play-one and merge: a run spread over machines.
#include <cstdio>
#include <filesystem>
#include <set>

#include "arena/base/arena_failure.h"
#include "arena/cli/command_group.h"
#include "arena/cli/commands.h"
#include "arena/cli/run_words.h"
#include "arena/host/system.h"
#include "arena/plan/shard.h"
#include "arena/report/report.h"
#include "arena/run/run_loop.h"
#include "arena/store/merge.h"
#include "arena/store/plan_hash.h"
#include "arena/store/run_folder.h"

namespace slotarena {

namespace fs = std::filesystem;

namespace {

// Begins with a semicolon because it is handed to stored_plan as the tail of a message. The shard,
// play-one and merge commands pass it, as all of them start from a plan already in the folder.
constexpr const char* kNoPlanAdvice = "; write one with slotarena plan";

// The seats of a GameSpec are indexes into plan.players, so they are turned into names to let a
// line be read without arena.json: a seat0 of 2 becomes the name of the third player.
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
              const RunOptions& options) {
  // The watch is left empty, where run_plan fills it with an SPRT stop and interim tables. A part
  // holds only some of the plan's games, so it plays its whole list whatever the verdicts are.
  RunLoop loop(plan, games, results_path, options, {});
  // Only a note, not an early return: play() is still called with nothing pending, and its count
  // of failures decides the outcome as usual.
  if (loop.pending() == 0) loop.note("all " + std::to_string(loop.total()) + " games recorded in " + results_path + "\n");
  loop.note_resuming(" in " + results_path);
  int failures = loop.play();
  // Counts games that could not be run, not games lost. Throwing leaves the message and the exit
  // status to main.
  if (failures > 0)
    throw infrastructure_error(std::to_string(failures) + " of " + std::to_string(loop.total()) +
                               " games failed to run; the same command plays them");
  return 0;
}

}  // namespace

// Everything below is derived from the plan that settle_plan returns, not from `wanted`, so the
// game lines, the printed hash and the printed seed all describe the same settled plan.
int plan_command(const PlanParams& wanted, const std::string& dir, bool seed_given) {
  auto plan = settle_plan(dir, wanted, seed_given);
  auto total = game_count(plan);
  std::string lines;
  // Lines are in game order, so line N counted from 0 is game N. The whole list is built in memory
  // first and then written in one go.
  for (std::int64_t g = 0; g < total; ++g) lines += plan_line(plan, game_at(plan, g)).dump() + "\n";
  write_file_atomically(plan_lines_file(dir), lines);
  // Each pair is two games, so 200 games are printed as 100 pairs. The casts make the arguments
  // match %lld and %llu on platforms where the 64-bit types are plain long.
  std::printf("%s: %lld games in %lld pairs, plan %s, master seed %llu\n", dir.c_str(), static_cast<long long>(total),
              static_cast<long long>(total / 2), plan_hash(plan).c_str(), static_cast<unsigned long long>(plan.seed));
  if (!seed_given)
    std::fputs("note: the master seed is kept in the folder; pass --seed to get the same plan anywhere else\n", stderr);
  return 0;
}

// The shard text is parsed before the folder is read, so a malformed I/K is reported as a usage
// error even where there is no plan. The results file is named by the parsed index and count, not
// by the text typed, which lets the same shard find its earlier results again.
int run_shard_command(const std::string& shard_text, const RunOptions& options) {
  auto shard = parse_shard(shard_text);
  if (!shard)
    throw usage_error("--shard wants I/K with 0 <= I < K (K itself counts as 0, for numbering from 1), not " +
                      shard_text);
  auto plan = stored_plan(options.dir, "plan", kNoPlanAdvice);
  return play_part(plan, shard_games(plan, *shard),
                   shard_results_file(options.dir, shard->index, shard->count), options);
}

// Plays a list of one game. Host name and process id go into the file name so that workers running
// at once in a shared folder do not append to the same file. A later call normally has another id
// and another file, so a game can end up recorded twice; merge_command deals with such repeats.
int play_one_command(std::int64_t game, const RunOptions& options) {
  auto plan = stored_plan(options.dir, "plan", kNoPlanAdvice);
  return play_part(plan, {planned_game(plan, game)},
                   process_results_file(options.dir, host::host_name(), host::process_id()), options);
}

// Compares all the plans before it touches the target, then gathers the results files, merges them
// in memory and writes results and report last.
int merge_command(const MergeOptions& options) {
  // front() needs at least one folder; on the command line the required DIR option sees to that.
  const auto& first = options.dirs.front();
  auto plan = stored_plan(first, "plan", kNoPlanAdvice);
  auto hash = plan_hash(plan);
  for (const auto& dir : options.dirs)
    if (auto other = plan_hash(stored_plan(dir, "plan", kNoPlanAdvice)); other != hash)
      throw ArenaFailure{ArenaFailureKind::plan_mismatch, dir + " holds another plan (" + other + ") than " + first +
                                                              " (" + hash + "); only parts of one plan merge"};
  // Without --out the first folder is both an input and the target, which the steps below have to
  // allow for.
  auto target = options.out.empty() ? first : options.out;
  // The seed counts as given because it comes from the stored plan: the target has to hold this
  // very seed, not one drawn for it.
  settle_plan(target, plan, true);

  // `files` keeps the order in which files were found, which matters when --keep-first picks
  // between two records; `seen` only tells whether a file is already listed.
  std::vector<std::string> files;
  std::set<std::string> seen;
  auto add = [&](const std::string& file) {
    // Compares resolved paths, so a folder named both as run and as ./run adds its files once.
    // Otherwise each of its records would be met twice and counted as a duplicate.
    if (seen.insert(fs::weakly_canonical(file).string()).second) files.push_back(file);
  };
  // Results already in the target are an input too, and go first: the file is overwritten below,
  // so leaving them out would lose the games of an earlier merge.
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
    copy_stderr_files(m, target);
    // Moved out last, because copy_stderr_files above still takes the whole entry.
    records.push_back(std::move(m.record));
  }
  // Has to wait until the inputs are read, since the target's own results file may be one of them.
  write_file_atomically(results_file(target), lines);
  write_report_file(target, build_report(plan, records));

  auto count = static_cast<std::int64_t>(records.size());
  // The parenthesis stays open here: the --keep-first count may follow, and the puts below closes
  // it and ends the line.
  std::printf("%s: %lld of %lld planned games from %zu results files (%lld exact duplicates dropped", target.c_str(),
              static_cast<long long>(count), static_cast<long long>(total), files.size(),
              static_cast<long long>(merged.exact_duplicates));
  if (options.keep_first)
    std::printf(", %lld differing repeats set aside", static_cast<long long>(merged.conflicts_kept_first));
  std::puts(")");
  if (count < total) {
    // Names at most five games. If 3, 4, 7, 8, 9 and 12 are missing, the text is "3, 4, 7, 8, 9",
    // and as 6 is more than the 5 shown, ", ..." follows.
    std::string missing;
    int shown = 0;
    for (std::int64_t g = 0; g < total && shown < 5; ++g)
      if (!merged.games.count(g)) missing += (shown++ ? ", " : "") + std::to_string(g);
    std::fprintf(stderr, "warning: %lld games have no result yet (%s%s); play them with play-one or run their shard\n",
                 static_cast<long long>(total - count), missing.c_str(), total - count > shown ? ", ..." : "");
  }
  // Missing games are a warning, not a failure: a partial merge exits 0 and can be repeated when
  // more results are in.
  return 0;
}

namespace {

constexpr const char* kDistributedNote =
    "A planned run is spread over machines: plan writes DIR/arena.json and DIR/plan.jsonl; workers play it with\n"
    "`run DIR --shard I/K` or `play-one DIR GAME`, each into a results file of its own, and exit 0 whenever the\n"
    "verdicts were recorded, whoever won (3: a game could not be run); `merge` unites their files for `report`.\n"
    "Such runs are fixed-size: the SPRT needs one process that sees every result as it comes, so --sprt is only\n"
    "kept in the plan and reported after the merge. Without --seed the master seed is drawn at random and kept in\n"
    "DIR: a plan that can be written again elsewhere, byte for byte, needs --seed.";

// add_to binds options to the members, main parses, and run_named then reads them. CLI11 keeps
// references to the bound members, so the object must stay alive and in place from add_to until
// the parse is over.
class DistributedCommands : public CommandGroup {
 public:
  explicit DistributedCommands(std::vector<std::string> words) : words_(std::move(words)) {}

  void add_to(CLI::App& app) override {
    auto* plan_cmd = app.add_subcommand("plan", "write the plan of a duel or a tournament for workers to share out");
    plan_cmd->require_subcommand(1);
    plan_cmd->footer(kDistributedNote);
    add_duel(*plan_cmd, plan_duel_, "plan a duel: the same words as slotarena duel");
    add_tournament(*plan_cmd, plan_tournament_, "plan a tournament: the same words as slotarena tournament");
    // Has to follow add_duel and add_tournament, which set the cmd pointers used here.
    for (auto* planner : {plan_duel_.cmd, plan_tournament_.cmd}) planner->footer(kDistributedNote);

    shard_cmd_ = app.add_subcommand("run", "play one shard of a planned run");
    shard_cmd_->add_option("DIR", part_.dir, "run folder written by slotarena plan")->required();
    shard_cmd_->add_option("--shard", shard_,
                           "I/K: shard I of K, I from 0 to K-1 (K counts as 0, so 1 to K works too); its results go "
                           "to DIR/results-shard-I-of-K.jsonl, and the same command resumes it")
        ->required();
    shard_cmd_->add_option("-j,--jobs", part_.jobs, "games at a time (default: the number of cores)")
        ->check(CLI::PositiveNumber);
    add_affinity_flag(shard_cmd_, part_.affinity);
    shard_cmd_->footer(kDistributedNote);
    one_cmd_ = app.add_subcommand("play-one", "play one game of a planned run");
    one_cmd_->add_option("DIR", part_.dir, "run folder written by slotarena plan")->required();
    one_cmd_->add_option("GAME", one_game_, "game number, as in DIR/plan.jsonl; its result goes to "
                                            "DIR/results-HOST-PID.jsonl")
        ->required();
    one_cmd_->footer(kDistributedNote);
    for (auto* worker : {shard_cmd_, one_cmd_}) {
      worker->add_option("--stderr-cap", part_.stderr_cap, "bytes kept of each player's standard error per game")
          ->capture_default_str()
          ->check(CLI::NonNegativeNumber);
      add_player_check_flag(worker, part_no_player_check_);
      add_sandbox_flags(worker, part_sandbox_, " (the default for a planned tournament)");
    }

    merge_cmd_ = app.add_subcommand("merge", "unite the results files of the parts of a run, then report");
    merge_cmd_->add_option("DIR", merge_.dirs, "run folders of one plan")->required();
    merge_cmd_->add_option("--out", merge_.out, "the folder to merge into (default: the first DIR)");
    merge_cmd_->add_flag("--keep-first", merge_.keep_first,
                         "when a game has two different records (it was played twice), keep the first found instead "
                         "of refusing");
  }

  // An empty result means that the command belongs to another group, and main goes on to ask the
  // next one.
  std::optional<int> run_named() override {
    // count() tells a seed that was typed from a default value, which the number alone could not.
    if (plan_duel_.cmd->parsed())
      return plan_command(duel_plan(plan_duel_), plan_duel_.flags.out, plan_duel_.cmd->count("--seed") > 0);
    if (plan_tournament_.cmd->parsed())
      return plan_command(tournament_plan(plan_tournament_), plan_tournament_.flags.out,
                          plan_tournament_.cmd->count("--seed") > 0);
    if (shard_cmd_->parsed() || one_cmd_->parsed()) {
      // A typed 0 is refused by the PositiveNumber check, so 0 here means that -j was not given.
      // play-one has no -j and takes the same path.
      if (part_.jobs == 0) part_.jobs = host::core_count();
      part_.words = words_;
      part_.check_players = !part_no_player_check_;
      apply_sandbox_flags(part_sandbox_, part_);
      return shard_cmd_->parsed() ? run_shard_command(shard_, part_) : play_one_command(one_game_, part_);
    }
    if (merge_cmd_->parsed()) return merge_command(merge_);
    return std::nullopt;
  }

 private:
  std::vector<std::string> words_;
  DuelWords plan_duel_;
  TournamentWords plan_tournament_;
  // Owned by the CLI::App; null until add_to has run.
  CLI::App* shard_cmd_ = nullptr;
  CLI::App* one_cmd_ = nullptr;
  CLI::App* merge_cmd_ = nullptr;
  // Bound to both run and play-one. They can share it because only the one that was parsed fills
  // it.
  RunOptions part_;
  std::string shard_;
  std::int64_t one_game_ = 0;
  SandboxFlags part_sandbox_;
  bool part_no_player_check_ = false;
  MergeOptions merge_;
};

}  // namespace

std::unique_ptr<CommandGroup> distributed_commands(const std::vector<std::string>& words) {
  return std::make_unique<DistributedCommands>(words);
}

}  // namespace slotarena
