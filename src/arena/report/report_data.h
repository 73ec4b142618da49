// What the report page shows, as one JSON object: the report itself, a duel's
// Elo and LLR after each game, and every failure with links into the run
// folder relative to the page. A failure's `stderr` is a plain path inside
// the run folder or null; a record that named any other path has it in
// `stderr_text`, to be shown and never linked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/store/game_record.h"
#include "arena/store/run_json.h"

namespace slotarena {

// `run_link` leads from the page's folder to the run folder ("" or "run/").
// `replay_exists` tells whether a game's replay is in the folder.
Json report_page_data(const PlanParams& p, const std::vector<GameRecord>& records, const Json& report,
                      const std::string& run_link, const std::function<bool(std::int64_t)>& replay_exists);

}  // namespace slotarena
