// Times every move of a match, for each seat: the wall time from the moment
// the referee starts waiting for the move (before_move) to the moment it has
// it (after_move), and the CPU time the seat's processes used since the end
// of its previous move, up to the end of this one. Work a player does while
// the other one moves therefore counts toward its own next move, and the sum
// of its moves' CPU time is all it used.
//
// One CPU sample per move, of the moving seat only; the process tree is
// searched for new processes at the first move, after any move that took
// 2 ms or more (where a few file reads cost nothing that matters), and every
// 256th move.
#pragma once

#include <array>
#include <optional>

#include "arena/game/cpu_meter.h"
#include "referee/observer.h"

namespace slotarena {

struct SeatTimes {
  int moves = 0;
  double wall_max = 0, wall_sum = 0;
  double cpu_max = 0, cpu_sum = 0;
};

class MoveTimer : public slotduel::MatchObserver {
 public:
  // The shells of seat 0 and seat 1.
  MoveTimer(int pid0, int pid1);

  void before_move(int k, int p) override;
  void after_move(int k, const slotduel::TurnOutcome& outcome) override;

  const SeatTimes& times(int seat) const { return seats_[static_cast<std::size_t>(seat)].times; }
  // All the CPU time the seat has used so far (a fresh sample).
  double cpu_seconds(int seat);

 private:
  struct Seat {
    CpuMeter meter;
    SeatTimes times;
    double cpu_at_last_move = 0;
    double move_started = 0;
  };
  std::array<Seat, 2> seats_;
};

}  // namespace slotarena
