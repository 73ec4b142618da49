// The console modes: one player (the `only` mode) or two players taking turns
// at the console (the `alt` mode), reading moves from an input stream (the
// standard input). Each loop returns the exit status 0 once its input has
// ended (or failed for good); otherwise it never returns.
#pragma once

#include "channel/in_stream.h"
#include "channel/out_stream.h"
#include "common/settings.h"
#include "referee/observer.h"
#include "rules/game.h"

namespace slotduel {

int play_one_player(Game& game, int p, const Settings& settings, InStream& in, OutStream& log,
                    MatchObserver& observer);
int play_two_players(Game& game, int p, const Settings& settings, InStream& in, OutStream& log,
                     MatchObserver& observer);

}  // namespace slotduel
