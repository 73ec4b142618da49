#include "arena/store/plan_hash.h"

#include "arena/base/fnv1a.h"
#include "arena/store/run_json.h"

namespace slotarena {

std::string plan_hash(const PlanParams& p) {
  // Over the canonical JSON of the plan: stable across platforms.
  Fnv1a hash;
  hash.add(plan_json(p).dump());
  return hash.hex();
}

}  // namespace slotarena
