/*
 * Wraps run_games so that the progress display is finished before a result or an ArenaFailure
 * reaches the caller, and rewrites an interrupt into a message with the command to resume.
 */
#include "arena/run/resumable_games.h"

#include "arena/base/arena_failure.h"
#include "arena/sandbox/shell_words.h"

namespace slotarena {

std::string resume_text(std::int64_t recorded, std::int64_t total, const std::vector<std::string>& words) {
  return "interrupted with " + std::to_string(recorded) + " of " + std::to_string(total) +
         " games recorded; to resume:\n  " + words_text(words);
}

int run_games_resumably(const PlanParams& plan, const std::vector<std::int64_t>& pending,
                        const SupervisorOptions& options, const SupervisorCallbacks& callbacks, Progress& progress,
                        const std::function<std::int64_t()>& recorded, std::int64_t total,
                        const std::vector<std::string>& words) {
  try {
    int failures = run_games(plan, pending, options, callbacks);
    progress.finish();
    return failures;
  } catch (const ArenaFailure& f) {
    progress.finish();
    // `recorded` is called only now, so it gives the count at the interrupt. Other kinds are
    // passed on unchanged.
    if (f.kind == ArenaFailureKind::interrupted) throw ArenaFailure{f.kind, resume_text(recorded(), total, words)};
    throw;
  }
}

}  // namespace slotarena
