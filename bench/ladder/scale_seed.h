// Seeds a PostgreSQL database for the scale bench (its own file: the store's
// records and the worker's client each have a type named Lease).
#pragma once

#include <cstdint>
#include <string>

namespace slotladder::bench {

// `versions` active versions and `matches` rated matches of two games each,
// every game stored with `record` as its line. The ratings are made up, and
// so are the ones each match keeps for the histories: a page shows as many
// points as on a real ladder, not numbers that agree with a replay.
void seed_scale_ladder(const std::string& url, int versions, std::int64_t matches, double now,
                       const std::string& record);

}  // namespace slotladder::bench
