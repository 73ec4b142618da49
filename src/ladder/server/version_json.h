// The JSON forms of the API's answers about versions, games and the queue.
#pragma once

#include <vector>

#include "arena/base/bounded_json.h"
#include "ladder/store/records.h"

namespace slotladder {

using slotarena::Json;

Json version_json(const Version& v);
Json leaderboard_json(const std::vector<Version>& versions);
Json game_json(const LadderGame& g);
Json queued_match_json(const QueuedMatch& m);
Json lease_json(const Lease& lease);

}  // namespace slotladder
