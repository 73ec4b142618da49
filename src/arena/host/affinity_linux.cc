// Linux: the affinity mask, which children inherit across fork and exec.
#include "arena/host/affinity.h"

#include <sched.h>

#include <string>

#include "arena/host/linux_common.h"

namespace slotarena::host {

std::vector<int> allowed_cores() {
  cpu_set_t set;
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) throw system_failure("sched_getaffinity");
  for (int core = 0; core < CPU_SETSIZE; ++core)
    if (CPU_ISSET(core, &set)) out.push_back(core);
  return out;
}

void pin_to_core(int core) {
  // CPU_SET has no bit for a number outside 0 to CPU_SETSIZE - 1, so it is refused first.
  if (core < 0 || core >= CPU_SETSIZE) throw infrastructure_error("no core " + std::to_string(core));
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  // Pid 0 means the calling thread: threads and children it starts later inherit the mask, while
  // threads already running keep theirs.
  if (sched_setaffinity(0, sizeof set, &set) != 0) throw system_failure("cannot pin the game to core " + std::to_string(core));
}

}  // namespace slotarena::host
