// Starting a match: both player programs, their readers and writers chosen by
// the non-blocking setting, the match itself, then the verdict line and the
// end of the process with the verdict's status.
#pragma once

#include <string>

#include "channel/stream_set.h"
#include "common/settings.h"

namespace slotduel {

// The players' streams are opened in `match_streams`, which the exit flush
// offers their pending bytes.
[[noreturn]] void start_match(const std::string& prog1, const std::string& prog2, const Settings& settings,
                              StreamSet& match_streams);

}  // namespace slotduel
