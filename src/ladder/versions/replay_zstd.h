// A game's replay lines as the ladder stores them (DIR/replays/MATCH-GAME.jsonl.zst)
// and as a worker sends them: zstd-compressed. Decompression is capped, so
// a few bytes that claim or unfold to gigabytes are refused, not held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace slotladder {

// One zstd frame of `lines`.
std::string compress_replay(std::string_view lines, int level = 3);

// The lines of one or more frames; throws UploadFailure too_large when they
// would pass `max_bytes`, damaged when the input is no complete zstd data.
std::string decompress_replay(std::string_view compressed, std::size_t max_bytes);

}  // namespace slotladder
