// OutStream: a buffered output stream over one descriptor. Every stream made
// by open_out_stream is entered in one process-wide list and never closed;
// flush_all, the exit flush, offers each one's pending bytes once more before
// the process ends. The list is the main thread's: a stream made directly (a
// test's, another thread's log) is not in it and belongs to its maker.
#pragma once

#include <cstddef>
#include <string_view>

#include "channel/in_stream.h"

namespace slotduel {

struct OutStream {
  int fd;
  std::size_t pending = 0;  // bytes at the front of the buffer not yet written
  // Set once the non-blocking writer has switched the descriptor (never back).
  bool nonblocking = false;
  char buffer[stream_buffer_size];
};

OutStream& standard_output();
OutStream& standard_error();
// A new stream over `fd`, entered in the list of open output streams.
OutStream& open_out_stream(int fd);

// Appends text, writing the buffer out whenever it fills. When such a write
// fails, the failure propagates, the pending count is what it was before, and
// the part of the text not yet accepted is dropped.
void output_string(OutStream& out, std::string_view text);

// Writes every pending byte. When a write fails, the unwritten bytes stay
// pending, ahead of anything appended later.
void flush(OutStream& out);

// Flushes every open stream, ignoring failures.
void flush_all();

}  // namespace slotduel
