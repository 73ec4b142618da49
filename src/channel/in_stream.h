// InStream: a buffered input stream over one descriptor, with the line scan
// that both the blocking and the guarded line readers are built on. Streams
// live for the whole run: bytes read beyond the current line stay buffered and
// become the next lines.
#pragma once

#include <cstddef>
#include <string>

namespace slotduel {

inline constexpr std::size_t stream_buffer_size = 4096;

struct InStream {
  int fd;
  std::size_t start = 0;  // first byte not yet consumed
  std::size_t end = 0;    // one past the last byte read into the buffer
  // Set once the guarded reader has switched the descriptor (never back).
  bool nonblocking = false;
  char buffer[stream_buffer_size];
};

// The standard input's stream.
InStream& standard_input();
// A new stream over `fd`, kept for the whole run.
InStream& open_in_stream(int fd);

// Finds the next line; consumes nothing. Positive: a complete line of that
// many bytes, line feed included, is buffered. 0: end of file with nothing
// buffered. Negative: no line feed among the -n buffered bytes, and the buffer
// is full or the descriptor at end of file. Reads only when no unscanned byte
// is buffered.
long input_scan_line(InStream& in);

// The next line of any length without its line feed; the last line may lack
// one. End_of_file when nothing is left.
std::string input_raw_line(InStream& in);

// input_raw_line with one trailing carriage return removed.
std::string input_line(InStream& in);

// input_line on the standard input.
std::string read_line();

}  // namespace slotduel
