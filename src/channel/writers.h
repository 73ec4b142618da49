// The two writers to player programs. Neither lets a write failure escape:
// it is reported as an "Exception: %s" progress line on the log and the match
// goes on.
#pragma once

#include <string_view>

#include "channel/log.h"
#include "channel/out_stream.h"

namespace slotduel {

// Non-blocking: a player that does not read cannot stall the referee; what
// does not fit waits in the stream's buffer, in order, up to its 4096 bytes.
// Only the switch to non-blocking mode may fail out of it (Unix_error
// "set_nonblock"), and on Windows the request for the broken-pipe signal.
void output_string_safe(const Log& log, OutStream& target, std::string_view text);

// Blocking: waits until the player program reads.
void output_string_blocking_safe(const Log& log, OutStream& target, std::string_view text);

}  // namespace slotduel
