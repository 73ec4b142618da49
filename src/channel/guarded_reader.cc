#include "channel/guarded_reader.h"

#include "channel/os.h"
#include "common/failure.h"

namespace slotduel {

long aux(InStream& in, ReadBudget& budget) {
  for (;;) {
    long n = try_scan_line(in);
    if (n != scan_would_block) return n;
    // Only the time spent waiting is charged: reads, and whatever the referee
    // does between the lines of a move, cost the player nothing.
    double t0 = os::monotonic_seconds();
    bool readable = os::wait_readable(in.fd, budget.seconds_left);
    double t1 = os::monotonic_seconds();
    budget.seconds_left -= t1 - t0;
    if (!readable || budget.seconds_left < 0) throw failure("input timed out");
  }
}

void wait_for(InStream& in, ReadBudget& budget) {
  // The mode is never switched back, so once is enough: two system calls a
  // line saved in a long match.
  if (!in.nonblocking) {
    os::set_nonblock(in.fd);
    in.nonblocking = true;
  }
  long n = aux(in, budget);
  if (n == 0) throw end_of_file();
  if (n < 0) throw failure("input line too long");
}

std::string input_line_safe(InStream& in, ReadBudget& budget) {
  // A read cannot raise the broken-pipe signal, so its disposition is not
  // switched there and back around every line; where the signal does not
  // exist, asking for it still fails every guarded read.
  os::require_broken_pipe_signal();
  wait_for(in, budget);
  return input_line(in);
}

}  // namespace slotduel
