// The stored replays' decompressor fed any bytes: it refuses with a typed
// failure (damaged, or past its cap) or gives at most the cap, and what it
// gives survives a round trip.
#include <string>

#include "fuzz_support.h"
#include "ladder/versions/replay_zstd.h"
#include "ladder/versions/upload_failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Kind = slotladder::UploadFailure::Kind;
  constexpr std::size_t cap = 1 << 20;
  std::string compressed(reinterpret_cast<const char*>(data), size);
  try {
    auto lines = slotladder::decompress_replay(compressed, cap);
    FUZZ_CHECK(lines.size() <= cap);
    FUZZ_CHECK(slotladder::decompress_replay(slotladder::compress_replay(lines), cap) == lines);
  } catch (const slotladder::UploadFailure& failure) {
    FUZZ_CHECK(failure.kind() == Kind::damaged || failure.kind() == Kind::too_large, "%s", failure.what());
  }
  return 0;
}
