/*
 * Works out which of a command's games still lack a record, plays those and keeps the results
 * file, the records in memory and the display in step. The constructor loads the file and settles
 * the pending games; play then opens the log and hands run_games callbacks that update the shared
 * state after each game. The watch's functions read the same records, so they see each new one.
 */
#include "arena/run/run_loop.h"

#include <set>
#include <utility>

#include "arena/base/arena_failure.h"
#include "arena/host/system.h"
#include "arena/run/supervisor.h"
#include "arena/sandbox/shell_words.h"

namespace slotarena {

namespace {

std::string resume_text(std::int64_t recorded, std::int64_t total, const std::vector<std::string>& words) {
  return "interrupted with " + std::to_string(recorded) + " of " + std::to_string(total) +
         " games recorded; to resume:\n  " + words_text(words);
}

std::string unplayed_text(const GameSpec& spec, const std::string& why) {
  return "game " + std::to_string(spec.game) + " failed to run, left unplayed: " + why + "\n";
}

// Those of `games` that have no record, in order.
std::vector<std::int64_t> unrecorded(const std::vector<std::int64_t>& games, const std::vector<GameRecord>& records) {
  std::set<std::int64_t> done;
  for (const auto& r : records) done.insert(r.game);
  std::vector<std::int64_t> out;
  for (auto g : games)
    if (!done.count(g)) out.push_back(g);
  return out;
}

}  // namespace

// Keeps references to `plan` and `options`, which must outlive the loop. The counts cover only
// `games`: with 100 asked for and 30 of them in the file, 70 are pending and 30 recorded.
RunLoop::RunLoop(const PlanParams& plan, const std::vector<std::int64_t>& games, std::string results_path,
                 const RunOptions& options, RunWatch watch)
    : plan_(plan),
      results_path_(std::move(results_path)),
      options_(options),
      watch_(std::move(watch)),
      loaded_(load_results_file(results_path_, game_count(plan))),
      records_(loaded_.records),
      pending_(unrecorded(games, records_)),
      total_(static_cast<std::int64_t>(games.size())),
      recorded_(total_ - static_cast<std::int64_t>(pending_.size())),
      progress_(host::is_terminal(2), total_, recorded_) {
  // Comes after recorded_ is computed, so games dropped here are not counted as recorded.
  if (watch_.go_on && !watch_.go_on(records_)) pending_.clear();
}

void RunLoop::note_resuming(const std::string& where) {
  if (pending_.empty() || recorded_ == 0) return;
  note("resuming: " + std::to_string(recorded_) + " of " + std::to_string(total_) + " games recorded" + where + ", " +
       std::to_string(pending_.size()) + " to play\n");
}

int RunLoop::play() {
  make_run_folder(options_.dir);
  ResultLog log(results_path_, loaded_);
  prepare_supervisor();
  auto figure = [&] { return watch_.figure ? watch_.figure(records_) : std::string(); };
  SupervisorCallbacks callbacks;
  callbacks.on_record = [&](const GameRecord& r, const Json& line) {
    // The log comes first, so a record that could not be appended is not counted or shown.
    // records_ must grow before figure, between_games and go_on read it.
    log.append(line);
    records_.push_back(r);
    ++recorded_;
    progress_.game_done(r, figure());
    if (watch_.between_games) watch_.between_games(records_, progress_);
    // False starts no further games; those already running still end and are recorded.
    return !watch_.go_on || watch_.go_on(records_);
  };
  callbacks.on_failure = [&](const GameSpec& spec, const std::string& why) {
    // Nothing is logged, so a later run finds this game pending again.
    progress_.text(unplayed_text(spec, why));
  };
  callbacks.on_tick = [&] { progress_.tick(figure()); };
  try {
    int failures = run_games(plan_, pending_, options_, callbacks);
    progress_.finish();
    return failures;
  } catch (const ArenaFailure& f) {
    progress_.finish();
    if (f.kind == ArenaFailureKind::interrupted)
      throw ArenaFailure{f.kind, resume_text(recorded_, total_, options_.words)};
    throw;
  }
}

}  // namespace slotarena
