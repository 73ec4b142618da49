/*
 * Gathers the records of several results files into one collection keyed by game number, and
 * copies a merged game's standard error files to a target folder. Each merged game keeps the path
 * of the file its record came from, because copy_stderr_files looks for the recorded names in that
 * file's folder.
 */
#include "arena/store/merge.h"

#include <filesystem>

#include "arena/base/arena_failure.h"
#include "arena/host/folder_files.h"
#include "arena/store/run_folder.h"

namespace slotarena {

Merged merge_results(const std::vector<std::string>& files, std::int64_t game_count, bool keep_first) {
  Merged out;
  std::int64_t conflicts = 0;
  std::string first_conflict;
  for (const auto& file : files) {
    read_results_file(file, game_count, [&](GameRecord&& r, Json&& line) {
      // Only an insertion moves from r and line, so for a game already present both are still
      // whole for the checks below.
      auto [at, added] = out.games.try_emplace(r.game);
      if (added) {
        at->second = {std::move(r), std::move(line), file};
        return;
      }
      if (at->second.line == line) {
        ++out.exact_duplicates;
        return;
      }
      if (keep_first) {
        ++out.conflicts_kept_first;
        return;
      }
      if (conflicts++ == 0)
        first_conflict = "game " + std::to_string(r.game) + " has two different records, in " + at->second.file +
                         " (" + at->second.record.verdict + ") and in " + file + " (" + r.verdict + ")";
    });
  }
  // Thrown after all the files are read, so the count is complete: 3 conflicts describe the first
  // and add "2 more such".
  if (conflicts > 0)
    throw run_files_error(first_conflict + (conflicts > 1 ? "; " + std::to_string(conflicts - 1) + " more such" : "") +
                          "; it was played more than once. Remove the record that should not count, or merge "
                          "--keep-first to keep the first found");
  return out;
}

void copy_stderr_files(const MergedGame& game, const std::string& target) {
  auto from = std::filesystem::path(game.file).parent_path();
  std::error_code ec;
  // With an error code passed, a failed comparison returns false rather than throwing, and the
  // copy goes ahead.
  if (std::filesystem::equivalent(from, target, ec)) return;
  for (const auto& seat : game.record.seats) {
    if (!seat.stderr_file) continue;
    try {
      // The name was checked when the record was read (record_from_json).
      if (auto text = host::read_file_in(from.string(), *seat.stderr_file))
        host::replace_file_in(target, *seat.stderr_file, *text);
    } catch (const ArenaFailure& f) {
      throw run_files_error("game " + std::to_string(game.record.game) + " of " + game.file + ": " + f.text);
    }
  }
}

}  // namespace slotarena
