// The end of the process: the exit flush, then the exit status. Only the front
// end ends the process; everything below returns its result.
#pragma once

#include "channel/stream_set.h"

namespace slotduel {

// Offers the pending bytes of the standard output and standard error, then of
// every stream the match opened, once more, ignoring failures; then ends the
// process with `status`. The broken-pipe signal is ignored first: a player
// program that has gone must not kill the referee while its last bytes are
// offered.
[[noreturn]] void exit_program(int status, StreamSet& match_streams);

// The exit flush alone.
void flush_at_exit(StreamSet& match_streams);

}  // namespace slotduel
