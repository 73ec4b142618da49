// OutStream: a buffered output stream over one descriptor. A stream does not
// own its descriptor: the standard output's and standard error's live as long
// as the process, a player's as long as the StreamSet that opened it
// (stream_set.h), and a stream made directly (a test's, a thread's log)
// belongs to its maker.
#pragma once

#include <cstddef>
#include <string_view>

#include "channel/in_stream.h"

namespace slotduel {

struct OutStream {
  int fd = -1;
  std::size_t pending = 0;  // bytes at the front of the buffer not yet written
  // Set once the non-blocking writer has switched the descriptor (never back).
  bool nonblocking = false;
  char buffer[stream_buffer_size] = {};
};

OutStream& standard_output();
OutStream& standard_error();

// Appends text, writing the buffer out whenever it fills. When such a write
// fails, the failure propagates, the pending count is what it was before, and
// the part of the text not yet accepted is dropped.
void output_string(OutStream& out, std::string_view text);

// Writes every pending byte. When a write fails, the unwritten bytes stay
// pending, ahead of anything appended later.
void flush(OutStream& out);

// flush, with any failure ignored: the pending bytes are offered once more
// (the exit flush).
void flush_ignoring_failures(OutStream& out);

}  // namespace slotduel
