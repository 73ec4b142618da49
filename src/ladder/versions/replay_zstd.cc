// Streaming in both directions: a frame's header may claim any size, or
// none, so the output is grown only as far as the data really unfolds, and
// refused as soon as it passes the cap.
#include "ladder/versions/replay_zstd.h"

#include <zstd.h>

#include <memory>

#include "ladder/versions/upload_failure.h"

namespace slotladder {

std::string compress_replay(std::string_view lines, int level) {
  std::string out(ZSTD_compressBound(lines.size()), '\0');
  auto size = ZSTD_compress(out.data(), out.size(), lines.data(), lines.size(), level);
  if (ZSTD_isError(size))
    throw UploadFailure(UploadFailure::Kind::storage,
                        std::string("cannot compress a replay: ") + ZSTD_getErrorName(size));
  out.resize(size);
  return out;
}

std::string decompress_replay(std::string_view compressed, std::size_t max_bytes) {
  using Kind = UploadFailure::Kind;
  if (compressed.empty()) throw UploadFailure(Kind::damaged, "the replay is empty; expected zstd-compressed lines");
  std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!stream) throw UploadFailure(Kind::storage, "cannot start a zstd decompression");
  // A window larger than the cap could only serve output past it anyway.
  ZSTD_DCtx_setParameter(stream.get(), ZSTD_d_windowLogMax, 27);
  std::string out;
  char chunk[1 << 16];
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  std::size_t last = 0;
  for (;;) {
    ZSTD_outBuffer piece{chunk, sizeof chunk, 0};
    last = ZSTD_decompressStream(stream.get(), &piece, &in);
    if (ZSTD_isError(last))
      throw UploadFailure(Kind::damaged, std::string("the replay is no valid zstd data: ") + ZSTD_getErrorName(last));
    if (piece.pos > max_bytes - out.size())
      throw UploadFailure(Kind::too_large, "the replay unpacks to more than " + std::to_string(max_bytes) +
                                               " bytes, the cap for one game's replay");
    out.append(chunk, piece.pos);
    // Done when all input is used and the decoder holds nothing back.
    if (in.pos == in.size && piece.pos < piece.size) break;
  }
  if (last != 0) throw UploadFailure(Kind::damaged, "the replay's zstd data is cut short");
  return out;
}

}  // namespace slotladder
