/*
 * Checks that replays survive compression and that decompression keeps to the size cap it is
 * given. Good data is unpacked with a cap of exactly its own size, and bad data must throw an
 * UploadFailure of the right kind.
 */
#include "ladder/versions/replay_zstd.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include "ladder/versions/upload_failure.h"

namespace slotladder {
namespace {

using Kind = UploadFailure::Kind;

// About 50 KB of repetitive lines, far below the 1 MiB cap used for the bad data, so damaged
// copies of it cannot be refused for size.
std::string lines() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "{\"turn\":" + std::to_string(i) + ",\"move\":\"A" + std::to_string(i % 7) + "\"}\n";
  return text;
}

TEST(ReplayZstd, RoundTripsOneOrMoreFrames) {
  auto text = lines();
  auto packed = compress_replay(text);
  EXPECT_LT(packed.size(), text.size() / 4);
  EXPECT_EQ(decompress_replay(packed, text.size()), text);
  // Two frames back to back unpack to one text. The cap covers their sum, with 5 bytes for
  // "tail\n", and reaching it exactly is allowed.
  EXPECT_EQ(decompress_replay(packed + compress_replay("tail\n"), text.size() + 5), text + "tail\n");
  EXPECT_EQ(decompress_replay(compress_replay(""), 0), "");
}

TEST(ReplayZstd, RefusesBombsAndBrokenData) {
  // 32 MiB of zeros packs into a few KiB; the cap stops it long before.
  std::string zeros(32 << 20, '\0');
  auto bomb = compress_replay(zeros);
  ASSERT_LT(bomb.size(), 16u << 10);
  // A frame without its size in the header: only the data tells.
  std::string unsized(ZSTD_compressBound(zeros.size()), '\0');
  {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    ZSTD_outBuffer out{unsized.data(), unsized.size(), 0};
    ZSTD_inBuffer in{zeros.data(), zeros.size(), 0};
    // With all the input given and room for ZSTD_compressBound bytes, one call finishes the frame,
    // and `out.pos` is then its length.
    ZSTD_compressStream2(context, &out, &in, ZSTD_e_end);
    unsized.resize(out.pos);
    ZSTD_freeCCtx(context);
  }
  auto packed = compress_replay(lines());
  struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"bomb", bomb, Kind::too_large},
           {"bomb_without_size", unsized, Kind::too_large},
           {"empty", "", Kind::damaged},
           {"not_zstd", "{\"turn\":1}\n", Kind::damaged},
           {"cut_short", packed.substr(0, packed.size() / 2), Kind::damaged},
           {"trailing_garbage", packed + "xyz", Kind::damaged},
       }) {
    // Returning normally is a failure too, so a case cannot pass by being accepted.
    try {
      decompress_replay(c.bytes, 1 << 20);
      ADD_FAILURE() << c.name << ": taken";
    } catch (const UploadFailure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << c.name << ": " << failure.what();
    }
  }
}

}  // namespace
}  // namespace slotladder
