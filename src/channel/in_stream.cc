/*
 * Reads lines from a descriptor through one fixed buffer per stream. try_scan_line finds a line
 * without consuming it; input_raw_line takes the bytes by advancing start and joins the pieces of
 * a line longer than the buffer.
 */
#include "channel/in_stream.h"

#include <cstring>

#include "channel/os.h"
#include "common/failure.h"

namespace slotduel {

InStream& standard_input() {
  static InStream in{0};
  return in;
}

long try_scan_line(InStream& in) {
  std::size_t p = in.start;
  for (;;) {
    if (p < in.end) {
      const void* feed = std::memchr(in.buffer + p, '\n', in.end - p);
      if (feed) return static_cast<const char*>(feed) + 1 - (in.buffer + in.start);
      p = in.end;
    }
    // No unscanned byte is buffered: make room at the end, then read.
    if (in.start > 0) {
      std::size_t kept = in.end - in.start;
      std::memmove(in.buffer, in.buffer + in.start, kept);
      p = kept;
      in.end = kept;
      in.start = 0;
    }
    // start is 0 by now, so the full buffer is one unfinished line and gives -4096.
    if (in.end == stream_buffer_size) return -static_cast<long>(in.end - in.start);
    std::size_t n = os::read_some(in.fd, in.buffer + in.end, stream_buffer_size - in.end, in.nonblocking);
    if (n == os::would_block) return scan_would_block;
    if (n == 0) return -static_cast<long>(in.end - in.start);
    in.end += n;
  }
}

long input_scan_line(InStream& in) {
  long n = try_scan_line(in);
  if (n == scan_would_block) throw sys_blocked_io();
  return n;
}

std::string input_raw_line(InStream& in) {
  std::string line;
  bool have_pieces = false;
  for (;;) {
    long n = input_scan_line(in);
    if (n == 0) {
      if (!have_pieces) throw end_of_file();
      return line;
    }
    if (n > 0) {
      line.append(in.buffer + in.start, static_cast<std::size_t>(n - 1));
      in.start += static_cast<std::size_t>(n);
      return line;
    }
    // Consuming the piece frees the buffer for the next scan. A line of 5000 bytes arrives as
    // -4096, then as 905 with its line feed, of which 904 are appended.
    line.append(in.buffer + in.start, static_cast<std::size_t>(-n));
    in.start += static_cast<std::size_t>(-n);
    have_pieces = true;
  }
}

std::string input_line(InStream& in) {
  std::string line = input_raw_line(in);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace slotduel
