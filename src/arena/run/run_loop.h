// The run loop of every command that plays games (duel, tournament, run
// --shard, play-one): it reads what the results file already holds, plays
// the rest of the command's games under the supervisor, appends each record
// to the file as it comes and shows it on the progress display. On an
// interrupt it ends the display and throws the interrupted failure with how
// far the run got and the command line that resumes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/run/progress.h"
#include "arena/run/run_options.h"
#include "arena/store/game_record.h"
#include "arena/store/run_folder.h"

namespace slotarena {

// What a command adds to the loop; any member may be left empty.
struct RunWatch {
  // The figure on the status line, from the records so far.
  std::function<std::string(const std::vector<GameRecord>&)> figure;
  // Whether to start further games: asked of the records already there, and
  // again after each new one.
  std::function<bool(const std::vector<GameRecord>&)> go_on;
  // After each new record: what the command shows between games.
  std::function<void(const std::vector<GameRecord>&, Progress&)> between_games;
};

class RunLoop {
 public:
  // `games`: the command's games of `plan`, in the order they are played,
  // recorded in `results_path`.
  RunLoop(const PlanParams& plan, const std::vector<std::int64_t>& games, std::string results_path,
          const RunOptions& options, RunWatch watch);

  std::int64_t total() const { return total_; }
  std::int64_t recorded() const { return recorded_; }
  std::int64_t pending() const { return static_cast<std::int64_t>(pending_.size()); }
  // Every record of the results file, those found there first.
  const std::vector<GameRecord>& records() const { return records_; }

  // A block of text between the status lines.
  void note(const std::string& text) { progress_.text(text); }
  // Says how far an earlier run got, when it got somewhere and something is
  // left; `where` follows "recorded" (" in FILE", or nothing).
  void note_resuming(const std::string& where);

  // Plays the pending games; returns how many failed to run (they stay
  // unplayed).
  int play();

 private:
  const PlanParams& plan_;
  std::string results_path_;
  const RunOptions& options_;
  RunWatch watch_;
  LoadedResults loaded_;
  std::vector<GameRecord> records_;
  std::vector<std::int64_t> pending_;
  std::int64_t total_ = 0;
  std::int64_t recorded_ = 0;
  Progress progress_;
};

}  // namespace slotarena
