// The folder of one run:
//   arena.json     format, version, the plan's parameters and its hash;
//   results.jsonl  one line per finished game, appended and flushed one line
//                  at a time, so that a run killed at any moment loses at
//                  most a torn last line, which the next start cuts off;
//   stderr/        each player's standard error, one capped file per game;
//   report.json    the statistics, rewritten at the end of each run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arena/game_record.h"
#include "arena/plan.h"
#include "arena/run_json.h"

namespace slotarena {

std::string arena_file(const std::string& dir);
std::string results_file(const std::string& dir);
std::string report_file(const std::string& dir);
std::string stderr_folder(const std::string& dir);

// Creates the folder and its stderr/ when missing.
void make_run_folder(const std::string& dir);

Json arena_json(const PlanParams& p);
void write_arena_file(const std::string& dir, const PlanParams& p);
// Empty when the folder holds no arena.json; throws run_files on a bad one.
std::optional<PlanParams> read_arena_file(const std::string& dir);

// Refuses (plan_mismatch) when `stored` and `wanted` plan different runs,
// naming what differs.
void check_same_plan(const std::string& dir, const PlanParams& stored, const PlanParams& wanted);

struct LoadedResults {
  std::vector<GameRecord> records;  // in file order, without repeats of a game
  bool torn_last_line = false;
  long long complete_bytes = 0;  // the size of the file up to its last complete line
};

// Reads results.jsonl. A last line without its line feed is torn and
// skipped; a complete line that is not a record, or a game outside the plan
// of `game_count` games, is a run_files failure.
LoadedResults load_results(const std::string& dir, std::int64_t game_count);

// results.jsonl opened for appending; the torn last line, if any, is cut off
// first so that the next line starts clean.
class ResultLog {
 public:
  ResultLog(const std::string& dir, const LoadedResults& loaded);
  ~ResultLog();
  ResultLog(const ResultLog&) = delete;
  ResultLog& operator=(const ResultLog&) = delete;
  void append(const Json& record);

 private:
  int fd_ = -1;
};

void write_report_file(const std::string& dir, const Json& report);

}  // namespace slotarena
