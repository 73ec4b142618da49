#include "channel/guarded_reader.h"

#include "channel/os.h"
#include "common/failure.h"

namespace slotduel {

namespace {

// A move's first line is seldom there when it is asked for: the player has
// only just been sent the move it answers. Waiting before the first read then
// saves a read that would find the pipe empty, one system call a move. When
// the line was there after all, the wait returns at once and costs the budget
// microseconds; with a second or more left, no time-out can turn on that.
bool waits_first(const InStream& in, const ReadBudget& budget) {
  return budget.first_line && in.start == in.end && budget.seconds_left >= 1.0;
}

}  // namespace

long scan_line_within_budget(InStream& in, ReadBudget& budget) {
  bool wait = waits_first(in, budget);
  for (;;) {
    if (!wait) {
      long n = try_scan_line(in);
      if (n != scan_would_block) return n;
    }
    wait = false;
    // Only the time spent waiting is charged: reads, and whatever the referee
    // does between the lines of a move, cost the player nothing.
    double t0 = os::monotonic_seconds();
    bool readable = os::wait_readable(in.fd, budget.seconds_left);
    double t1 = os::monotonic_seconds();
    budget.seconds_left -= t1 - t0;
    if (!readable || budget.seconds_left < 0) throw input_timed_out();
  }
}

void wait_for(InStream& in, ReadBudget& budget) {
  // The mode is never switched back, so once is enough: two system calls a
  // line saved in a long match.
  if (!in.nonblocking) {
    os::set_nonblock(in.fd);
    in.nonblocking = true;
  }
  long n = scan_line_within_budget(in, budget);
  budget.first_line = false;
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
