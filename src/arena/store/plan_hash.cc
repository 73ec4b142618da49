#include "arena/store/plan_hash.h"

#include <cstdint>
#include <cstdio>

#include "arena/store/run_json.h"

namespace slotarena {

std::string plan_hash(const PlanParams& p) {
  // FNV-1a over the canonical JSON of the plan: stable across platforms.
  std::uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : plan_json(p).dump()) {
    h ^= c;
    h *= 0x100000001b3u;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace slotarena
