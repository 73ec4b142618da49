// Which cores this process may run on, and pinning it to one of them. One
// implementation file per platform, chosen by the build (affinity_linux.cc,
// with sched_getaffinity and sched_setaffinity).
#pragma once

#include <vector>

namespace slotarena::host {

// The numbers of the cores this process may run on, in increasing order.
std::vector<int> allowed_cores();

// Keeps this process, and every process it starts from now on, on `core`.
// Throws an infrastructure ArenaFailure when the system refuses.
void pin_to_core(int core);

}  // namespace slotarena::host
