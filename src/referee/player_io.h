// How the match reads and writes one started player program: the guarded
// reader and the non-blocking writer, or the blocking pair, as the
// non-blocking setting chooses. Write failures go to the log the caller
// hands over (the match's own), which the silent setting mutes.
#pragma once

#include "channel/player_process.h"
#include "common/settings.h"
#include "referee/match.h"

namespace slotduel {

// The link's streams and the log must outlive the returned operations.
PlayerIo player_io(const PlayerLink& link, const Settings& settings, OutStream& log);

}  // namespace slotduel
