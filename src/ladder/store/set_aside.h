// Inside the store: how a match that no worker gets through is set aside.
// A match is set aside (state failed, with its finished time; a match
// dropped from the queue by a retirement or the finals' freeze has none)
// once it has been leased max_worker_failures times without a result, be
// it from workers that failed it or from leases that ran out (a lost
// machine, a game that never ends). It is never rated. A validation match
// set aside rejects its version, with a message its author reads in place
// of a standard error: the version would otherwise wait forever.
#pragma once

#include <cstdint>
#include <string>

#include "ladder/db/database.h"

namespace slotladder::set_aside {

// Leases past their deadline at `now`: back in the queue, or set aside
// when that lease was the match's `max_leases`-th. Sent without reading
// rows (the lease call pipelines them); how many expired is `expired`'s.
void expire(Database& tx, double now, int max_leases);
int expired(Database& tx, double now, int max_leases);

// Sets aside leased match `match` after a worker failure under `lease`;
// `why` is the worker's reason, shown to a validated version's author.
void after_worker_failure(Database& tx, std::int64_t match, const std::string& lease, double now, int leases,
                          const std::string& why);

}  // namespace slotladder::set_aside
