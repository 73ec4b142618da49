// The folder of one run:
//   arena.json     format, version, the plan's parameters and its hash;
//   results.jsonl  one line per finished game, appended and flushed one line
//                  at a time, so that a run killed at any moment loses at
//                  most a torn last line, which the next start cuts off;
//   results-*.jsonl the same, one file per worker of a distributed run (a
//                  shard, or one host and process), until `merge` unites them
//                  into results.jsonl;
//   plan.jsonl     every planned game, written by `plan` for the tools that
//                  hand games out;
//   stderr/        each player's standard error, one capped file per game;
//   report.json    the statistics, rewritten at the end of each run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/store/game_record.h"
#include "arena/store/run_json.h"

namespace slotarena {

std::string arena_file(const std::string& dir);
std::string results_file(const std::string& dir);
std::string report_file(const std::string& dir);
std::string stderr_folder(const std::string& dir);
std::string plan_lines_file(const std::string& dir);
// A shard's own results file: results-shard-I-of-K.jsonl.
std::string shard_results_file(const std::string& dir, std::int64_t index, std::int64_t count);
// One process's own results file: results-HOST-PID.jsonl.
std::string process_results_file(const std::string& dir, const std::string& host, int pid);
// results.jsonl (when there) first, then the workers' files in name order.
std::vector<std::string> all_results_files(const std::string& dir);

// Creates the folder and its stderr/ when missing.
void make_run_folder(const std::string& dir);

Json arena_json(const PlanParams& p);
void write_arena_file(const std::string& dir, const PlanParams& p);
// The plan in the text of an arena.json found at `where`; throws run_files on
// a bad one.
PlanParams plan_from_arena_text(const std::string& text, const std::string& where);
// Empty when the folder holds no arena.json; throws run_files on a bad one.
std::optional<PlanParams> read_arena_file(const std::string& dir);
// The same, or a usage ArenaFailure when there is none: "DIR holds no WHAT
// (no arena.json)", then `advice`.
PlanParams stored_plan(const std::string& dir, const std::string& what = "run", const std::string& advice = "");

// Refuses (plan_mismatch) when `stored` and `wanted` plan different runs,
// naming what differs.
void check_same_plan(const std::string& dir, const PlanParams& stored, const PlanParams& wanted);

// The plan of the folder: `wanted` written there when the folder has none,
// else the stored one, which must be the same (without `seed_given` the
// stored master seed is kept). Makes the folder when missing.
PlanParams settle_plan(const std::string& dir, PlanParams wanted, bool seed_given);

// Refuses (run_files) a symbolic link, or anything but a regular file, where
// a game's files go: its standard error files and, when kept, its replay.
void check_game_files(const std::string& dir, std::int64_t game, bool with_replay);

// Replaces the file's content in one rename, so a reader never sees half.
void write_file_atomically(const std::string& path, const std::string& text);

struct LoadedResults {
  std::vector<GameRecord> records;  // in file order, without repeats of a game
  bool torn_last_line = false;
  long long complete_bytes = 0;  // the size of the file up to its last complete line
};

// Calls `take` with each complete line of a results file, parsed, in file
// order (a missing file has none). A last line without its line feed is torn
// and skipped; a complete line that is not a record, or a game outside the
// plan of `game_count` games, is a run_files failure. Returns what
// LoadedResults says of the file, without its records.
LoadedResults read_results_file(const std::string& path, std::int64_t game_count,
                                const std::function<void(GameRecord&&, Json&&)>& take);

// The same over the text of a results file found at `path`.
LoadedResults read_results_text(const std::string& text, const std::string& path, std::int64_t game_count,
                                const std::function<void(GameRecord&&, Json&&)>& take);

// Reads a results file, keeping the first record of each game.
LoadedResults load_results_file(const std::string& path, std::int64_t game_count);
// The same for the folder's results.jsonl.
LoadedResults load_results(const std::string& dir, std::int64_t game_count);

// A results file opened for appending; the torn last line, if any, is cut
// off first so that the next line starts clean.
class ResultLog {
 public:
  ResultLog(const std::string& path, const LoadedResults& loaded);
  ~ResultLog();
  ResultLog(const ResultLog&) = delete;
  ResultLog& operator=(const ResultLog&) = delete;
  void append(const Json& record);

 private:
  int fd_ = -1;
};

void write_report_file(const std::string& dir, const Json& report);

}  // namespace slotarena
