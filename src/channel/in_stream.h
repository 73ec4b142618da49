// InStream: a buffered input stream over one descriptor, with the line scan
// that both the blocking and the guarded line readers are built on. Streams
// live as long as their reader: bytes read beyond the current line stay
// buffered and become the next lines. A stream does not own its descriptor:
// the standard input's lives as long as the process, a player's as long as
// the StreamSet that opened it (stream_set.h).
#pragma once

#include <climits>
#include <cstddef>
#include <string>

namespace slotduel {

inline constexpr std::size_t stream_buffer_size = 4096;

struct InStream {
  int fd = -1;
  std::size_t start = 0;  // first byte not yet consumed
  std::size_t end = 0;    // one past the last byte read into the buffer
  // Set once the guarded reader has switched the descriptor (never back).
  bool nonblocking = false;
  char buffer[stream_buffer_size] = {};
};

// The standard input's stream.
InStream& standard_input();

// What try_scan_line gives when it would have to wait for a read.
inline constexpr long scan_would_block = LONG_MIN;

// Finds the next line; consumes nothing. Positive: a complete line of that
// many bytes, line feed included, is buffered. 0: end of file with nothing
// buffered. Negative: no line feed among the -n buffered bytes, and the buffer
// is full or the descriptor at end of file. scan_would_block: the
// descriptor was switched to non-blocking mode and has nothing to read now.
// Reads only when no unscanned byte is buffered.
long try_scan_line(InStream& in);

// try_scan_line, with Sys_blocked_io for a read that would block.
long input_scan_line(InStream& in);

// The next line of any length without its line feed; the last line may lack
// one. End_of_file when nothing is left.
std::string input_raw_line(InStream& in);

// input_raw_line with one trailing carriage return removed.
std::string input_line(InStream& in);

}  // namespace slotduel
