// The games of a command that shows its progress and can be resumed: duel,
// tournament, run --shard and play-one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arena/run/progress.h"
#include "arena/run/supervisor.h"

namespace slotarena {

// What an interrupted run prints: how far it got and the command that resumes it.
std::string resume_text(std::int64_t recorded, std::int64_t total, const std::vector<std::string>& words);

// run_games for a command that shows its progress: an interrupt ends the
// progress display and throws the interrupted failure with how far the run
// got (`recorded()` of `total` games) and the command line that resumes it.
int run_games_resumably(const PlanParams& plan, const std::vector<std::int64_t>& pending,
                        const SupervisorOptions& options, const SupervisorCallbacks& callbacks, Progress& progress,
                        const std::function<std::int64_t()>& recorded, std::int64_t total,
                        const std::vector<std::string>& words);

}  // namespace slotarena
