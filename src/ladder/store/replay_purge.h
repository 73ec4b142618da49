// Deletes the stored replays the retention rule lets go, and forgets them:
// what `slotladder admin purge` and the server's background loop both do.
// A replay's name comes from the database: only a plain name inside the
// replays folder is removed, and a link there is removed itself, never
// what it points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ladder/retention/retention.h"

namespace slotladder {

class LadderStore;

struct PurgeReport {
  std::size_t replays = 0;    // games whose replay is gone (or was already)
  std::uintmax_t bytes = 0;   // the bytes those files held
};

PurgeReport purge_replays(LadderStore& store, const std::string& replays_folder, const RetentionConfig& retention,
                          double now);

// "purged N replays, freed B bytes"
std::string purge_summary(const PurgeReport& report);

}  // namespace slotladder
