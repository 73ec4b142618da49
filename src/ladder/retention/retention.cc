#include "ladder/retention/retention.h"

namespace slotladder {

std::vector<std::int64_t> replays_to_purge(const std::vector<StoredGame>&, const std::vector<std::string>&, double,
                                           const RetentionConfig&) {
  return {};
}

}  // namespace slotladder
