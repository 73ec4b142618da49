/*
 * Turns two running readings, the clock and each seat's cumulative CPU meter, into per-move
 * differences that feed a maximum and a sum per seat.
 */
#include "arena/game/move_timer.h"

#include <algorithm>

#include "channel/os.h"

namespace slotarena {

namespace {

constexpr double kSlowMoveSeconds = 0.002;
constexpr int kSearchEvery = 256;

}  // namespace

MoveTimer::MoveTimer(int pid0, int pid1) : seats_{Seat{CpuMeter(pid0), {}, 0, 0}, Seat{CpuMeter(pid1), {}, 0, 0}} {}

void MoveTimer::before_move(int, int p) { seats_[static_cast<std::size_t>(p)].move_started = slotduel::os::monotonic_seconds(); }

void MoveTimer::after_move(int, const slotduel::TurnOutcome& outcome) {
  auto& seat = seats_[static_cast<std::size_t>(outcome.player)];
  double wall = slotduel::os::monotonic_seconds() - seat.move_started;
  auto& t = seat.times;
  // t.moves does not count this move yet, so the modulo first asks for a search after 256 earlier
  // moves, at the 257th.
  bool search = t.moves == 0 || wall >= kSlowMoveSeconds || t.moves % kSearchEvery == 0;
  double cpu_now = seat.meter.sample(search);
  // The meter is cumulative: 1.5 s now after 1.2 s last time charges 0.3 s. The first move is
  // measured from 0, start-up included.
  double cpu = cpu_now - seat.cpu_at_last_move;
  seat.cpu_at_last_move = cpu_now;
  ++t.moves;
  t.wall_max = std::max(t.wall_max, wall);
  t.wall_sum += wall;
  t.cpu_max = std::max(t.cpu_max, cpu);
  t.cpu_sum += cpu;
}

double MoveTimer::cpu_seconds(int seat) { return seats_[static_cast<std::size_t>(seat)].meter.sample(true); }

}  // namespace slotarena
