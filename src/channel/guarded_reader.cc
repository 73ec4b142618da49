#include "channel/guarded_reader.h"

#include "channel/os.h"
#include "common/failure.h"
#include "common/settings.h"

namespace slotduel {

long aux(InStream& in) {
  for (;;) {
    try {
      return input_scan_line(in);
    } catch (const Failure& f) {
      if (f.kind != FailureKind::sys_blocked_io) throw;
    }
    // Only the time spent waiting is charged: reads, and whatever the referee
    // does between the lines of a move, cost the player nothing.
    double t0 = os::now_seconds();
    bool readable = os::wait_readable(in.fd, turn_time_left);
    double t1 = os::now_seconds();
    turn_time_left -= t1 - t0;
    if (!readable || turn_time_left < 0) throw failure("input timed out");
  }
}

void wait_for(InStream& in) {
  // The mode is never switched back, so once is enough: two system calls a
  // line saved in a long match.
  if (!in.nonblocking) {
    os::set_nonblock(in.fd);
    in.nonblocking = true;
  }
  long n = aux(in);
  if (n == 0) throw end_of_file();
  if (n < 0) throw failure("input line too long");
}

std::string input_line_safe(InStream& in) {
  // A read cannot raise the broken-pipe signal, so its disposition is not
  // switched there and back around every line (that was the largest cost of a
  // long match); where the signal does not exist, asking for it still fails
  // every guarded read.
  os::require_broken_pipe_signal();
  wait_for(in);
  return input_line(in);
}

}  // namespace slotduel
