#include "arena/game/cpu_meter.h"

#include <algorithm>

namespace slotarena {

CpuMeter::CpuMeter(int root) : root_(root) {}

void CpuMeter::discover() {
  std::vector<int> frontier{root_};
  while (!frontier.empty()) {
    int pid = frontier.back();
    frontier.pop_back();
    bool known = std::any_of(live_.begin(), live_.end(), [pid](const Tracked& t) { return t.pid == pid; });
    if (!known)
      if (auto clock = host::cpu_clock(pid)) live_.push_back({pid, *clock, 0});
    for (int child : host::child_processes(pid)) frontier.push_back(child);
  }
}

double CpuMeter::sample(bool look_for_new) {
  if (look_for_new && root_ > 0) discover();
  double sum = departed_;
  for (auto it = live_.begin(); it != live_.end();) {
    if (auto seconds = host::read_cpu_clock(it->clock)) {
      it->last = *seconds;
      sum += it->last;
      ++it;
    } else {
      departed_ += it->last;
      sum += it->last;
      it = live_.erase(it);
    }
  }
  // A shell's clock drops nothing, but a process that ended between two
  // samples may have been reaped into nobody's count: keep the total steady.
  total_ = std::max(total_, sum);
  return total_;
}

}  // namespace slotarena
