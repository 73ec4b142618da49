#include "arena/store/merge.h"

#include "arena/base/arena_failure.h"
#include "arena/store/run_folder.h"

namespace slotarena {

Merged merge_results(const std::vector<std::string>& files, std::int64_t game_count, bool keep_first) {
  Merged out;
  std::int64_t conflicts = 0;
  std::string first_conflict;
  for (const auto& file : files) {
    read_results_file(file, game_count, [&](GameRecord&& r, Json&& line) {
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
  if (conflicts > 0)
    throw run_files_error(first_conflict + (conflicts > 1 ? "; " + std::to_string(conflicts - 1) + " more such" : "") +
                          "; it was played more than once. Remove the record that should not count, or merge "
                          "--keep-first to keep the first found");
  return out;
}

}  // namespace slotarena
