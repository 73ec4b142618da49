// Every process this one has started, and those they started in turn: what a
// game leaves behind is ended here. One implementation file per platform,
// chosen by the build (descendants_linux.cc, which walks /proc).
#pragma once

namespace slotarena::host {

// Ends every descendant of this process: SIGTERM, then SIGKILL to whatever is
// still there after `grace_seconds`, reaping all of them, until none is left.
void end_descendants(double grace_seconds);

// Sends SIGKILL once to every live descendant, reaping none (safe beside a
// thread that starts or reads processes).
void kill_descendants();

}  // namespace slotarena::host
