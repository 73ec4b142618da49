/*
 * Gathers text in a fixed buffer and hands it to the descriptor in steps. Unwritten bytes are kept
 * at the front of the buffer, so their order survives a partial write.
 */
#include "channel/out_stream.h"

#include <cstring>

#include "channel/os.h"
#include "common/failure.h"

namespace slotduel {
namespace {

// One write step of `count` bytes from the front, then the unwritten bytes
// moved to the front.
void write_front(OutStream& out, std::size_t count) {
  std::size_t written = os::write_some(out.fd, out.buffer, count, out.nonblocking);
  // The ranges may overlap, hence memmove: with 10 pending and 4 written, 6 bytes move from offset
  // 4 to offset 0.
  std::memmove(out.buffer, out.buffer + written, out.pending - written);
  out.pending -= written;
}

}  // namespace

OutStream& standard_output() {
  static OutStream out{1};
  return out;
}

OutStream& standard_error() {
  static OutStream out{2};
  return out;
}

void output_string(OutStream& out, std::string_view text) {
  while (!text.empty()) {
    std::size_t room = stream_buffer_size - out.pending;
    // Text that exactly fills the room takes the path below and is written at once.
    if (text.size() < room) {
      std::memcpy(out.buffer + out.pending, text.data(), text.size());
      out.pending += text.size();
      return;
    }
    std::size_t before = out.pending;
    std::memcpy(out.buffer + out.pending, text.data(), room);
    out.pending = stream_buffer_size;
    try {
      write_front(out, stream_buffer_size);
    } catch (...) {
      // write_front lowers the count only after its write returns, so this reset just drops the
      // bytes copied above.
      out.pending = before;
      throw;
    }
    text.remove_prefix(room);
  }
}

void flush(OutStream& out) {
  while (out.pending > 0) write_front(out, out.pending);
}

void flush_ignoring_failures(OutStream& out) {
  try {
    flush(out);
  } catch (...) {
  }
}

}  // namespace slotduel
