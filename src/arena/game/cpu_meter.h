// The CPU time of one player: the shell that runs it and every process
// started under it, found by following the children lists in /proc. Each
// known process is read through its CPU-time clock (one system call,
// nanoseconds), so a sample costs one call per live process of the player,
// usually two (the shell and the program). Looking for new processes costs
// a file read per process and is done only now and then (see sample).
//
// What a process used before it was first seen, or between its last sample
// and its end, is not counted; a program that runs its whole game is seen at
// the first sample, so this matters only for short-lived helpers.
#pragma once

#include <vector>

#include "arena/host/processes.h"

namespace slotarena {

class CpuMeter {
 public:
  explicit CpuMeter(int root);

  // The seconds of CPU the player's processes have used; `look_for_new`
  // first walks the process tree for processes not seen yet. Never less than
  // the sample before.
  double sample(bool look_for_new);

 private:
  struct Tracked {
    int pid;
    host::CpuClock clock;
    double last;
  };
  void discover();

  int root_;
  std::vector<Tracked> live_;
  double departed_ = 0;  // the last reading of processes that have ended
  double total_ = 0;
};

}  // namespace slotarena
