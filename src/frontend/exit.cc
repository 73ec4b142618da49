/*
 * Keeps the exit flush apart from ending the process, so that report_uncaught can write its fatal
 * line between the two.
 */
#include "frontend/exit.h"

#include "channel/os.h"
#include "channel/out_stream.h"

namespace slotduel {

void flush_at_exit(StreamSet& match_streams) {
  os::ignore_broken_pipe_for_good();
  flush_ignoring_failures(standard_output());
  flush_ignoring_failures(standard_error());
  match_streams.flush_all();
}

void exit_program(int status, StreamSet& match_streams) {
  flush_at_exit(match_streams);
  os::end_process(status);
}

}  // namespace slotduel
