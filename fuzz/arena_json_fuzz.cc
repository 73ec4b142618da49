// The reader of arena.json fed any text: a plan comes back only when every
// game of it can be computed without overflow (its count, its seats, its
// seed), and it survives its own round trip; anything else is a run_files
// failure.
#include <string>

#include "arena/base/arena_failure.h"
#include "arena/store/plan_hash.h"
#include "arena/store/run_folder.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  slotarena::PlanParams plan;
  try {
    plan = slotarena::plan_from_arena_text(text, "arena.json");
  } catch (const slotarena::ArenaFailure& f) {
    FUZZ_CHECK(f.kind == slotarena::ArenaFailureKind::run_files, "%s", f.text.c_str());
    return 0;
  }
  auto games = slotarena::game_count(plan);
  FUZZ_CHECK(games >= 2 && games % 2 == 0);
  auto players = static_cast<int>(plan.players.size());
  for (std::int64_t g : {std::int64_t{0}, games / 2, games - 1}) {
    auto spec = slotarena::game_at(plan, g);
    FUZZ_CHECK(spec.seat0 >= 0 && spec.seat0 < players && spec.seat1 >= 0 && spec.seat1 < players &&
               spec.seat0 != spec.seat1);
    FUZZ_CHECK(spec.pair == g / 2);
  }
  auto again = slotarena::plan_from_arena_text(slotarena::arena_json(plan).dump(2), "arena.json");
  FUZZ_CHECK(slotarena::plan_hash(again) == slotarena::plan_hash(plan));
  return 0;
}
