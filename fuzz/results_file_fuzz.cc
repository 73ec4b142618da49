// The reader of results files (results.jsonl, a worker's results-*.jsonl
// that merge unites) fed any text: each complete line is a record of a game
// of the plan, with its numbers in range and its standard error file inside
// stderr/, or the whole file is refused as a run_files failure naming the
// line. A record taken survives its own round trip.
//
// Input: one byte for the plan's game count (1 to 256), then the file.
#include <string>

#include "arena/base/arena_failure.h"
#include "arena/store/game_files.h"
#include "arena/store/run_folder.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes bytes(data, size);
  std::int64_t game_count = bytes.byte() + 1;
  std::string text(bytes.take(size));
  try {
    std::int64_t taken = 0;
    auto loaded = slotarena::read_results_text(text, "fuzz.jsonl", game_count,
                                               [&](slotarena::GameRecord&& r, slotarena::Json&& line) {
      ++taken;
      FUZZ_CHECK(r.game >= 0 && r.game < game_count);
      for (const auto& seat : r.seats)
        FUZZ_CHECK(!seat.stderr_file || slotarena::is_file_directly_in(*seat.stderr_file, "stderr"));
      FUZZ_CHECK(line == line);  // merge compares lines: bounded depth, no deep recursion
      auto again = slotarena::record_json(r);
      FUZZ_CHECK(slotarena::record_json(slotarena::record_from_json(again)) == again, "%s", again.dump().c_str());
    });
    FUZZ_CHECK(loaded.complete_bytes >= 0 && static_cast<std::size_t>(loaded.complete_bytes) <= text.size());
    FUZZ_CHECK(loaded.torn_last_line == (static_cast<std::size_t>(loaded.complete_bytes) < text.size()));
    FUZZ_CHECK(taken <= static_cast<std::int64_t>(text.size()));
  } catch (const slotarena::ArenaFailure& f) {
    FUZZ_CHECK(f.kind == slotarena::ArenaFailureKind::run_files, "%s", f.text.c_str());
    FUZZ_CHECK(f.text.rfind("fuzz.jsonl:", 0) == 0, "%s", f.text.c_str());
  }
  return 0;
}
