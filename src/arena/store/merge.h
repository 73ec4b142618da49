// The union of the results files of a distributed run. The same record met
// twice (a folder merged again, a file both shared and copied back) counts
// once; two different records of one game mean the game was played twice,
// and which one counts is not for the arena to guess.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "arena/store/game_record.h"
#include "arena/store/run_json.h"

namespace slotarena {

struct MergedGame {
  GameRecord record;
  Json line;
  std::string file;  // where it was found first
};

struct Merged {
  std::map<std::int64_t, MergedGame> games;
  std::int64_t exact_duplicates = 0;
  std::int64_t conflicts_kept_first = 0;
};

// Reads `files` in order. A second, different record of a game is a
// run_files failure naming the game and both files, unless `keep_first`.
Merged merge_results(const std::vector<std::string>& files, std::int64_t game_count, bool keep_first);

// Copies the standard error files a merged record names from the folder of
// the results file it was found in into `target`. Neither a link nor
// anything but a regular file is copied: a run_files failure names the
// game, its results file and what is in the way. A file lost on its way
// back (a worker's folder not returned) leaves the record pointing nowhere
// rather than failing the merge.
void copy_stderr_files(const MergedGame& game, const std::string& target);

}  // namespace slotarena
