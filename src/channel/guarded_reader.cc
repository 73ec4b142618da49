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
  os::set_nonblock(in.fd);
  long n = aux(in);
  if (n == 0) throw end_of_file();
  if (n < 0) throw failure("input line too long");
}

std::string input_line_safe(InStream& in) {
  os::SignalHandler previous = os::ignore_broken_pipe();
  return with_finally(
      [&] {
        wait_for(in);
        return input_line(in);
      },
      [&] { os::restore_broken_pipe(previous); });
}

}  // namespace slotduel
