// One finished game as results.jsonl records it, one JSON object a line.
// The keys are part of the run folder's format: add, never rename.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "arena/stats/two_player_stats.h"

namespace slotarena {

// How a seat lost, when it did.
inline constexpr const char* kLostOnSlots = "fewer_slots";      // fewer live slots after the last turn
inline constexpr const char* kLostNoLiveSlot = "no_live_slot";  // no live slot left after a move
inline constexpr const char* kLostInvalidOutput = "invalid_output";
inline constexpr const char* kLostTimeout = "timeout";
inline constexpr const char* kLostCrash = "crash";  // ended by a signal (`signal` says which) or by a sandbox limit (`limit`)
// Made no move, and its shell could not run its program: 126 (not
// executable) or 127 (not found).
inline constexpr const char* kLostStart = "start";

struct SeatRecord {
  std::string name;
  std::optional<double> cpu_seconds;
  std::optional<double> move_wall_max;  // seconds
  std::optional<double> move_wall_mean;
  std::optional<double> move_cpu_max;
  std::optional<double> move_cpu_mean;
  std::optional<std::string> failure;
  std::optional<int> signal;
  std::optional<std::string> limit;  // the sandbox limit it died from: memory, cpu, processes, file_size
  std::optional<std::string> stderr_file;  // relative to the run folder; absent when it wrote nothing
};

struct GameRecord {
  std::int64_t game = 0;
  std::int64_t pair = 0;
  std::uint32_t seed = 0;
  int status = 0;  // the exit status of `slotduel match`: 1 to 7
  std::string verdict;  // the verdict line, without its line feed
  std::optional<std::array<int, 2>> slots;  // live slots of seat 0 and seat 1 at the end
  std::optional<int> turns;
  double wall_seconds = 0;
  std::array<SeatRecord, 2> seats;
  std::optional<std::string> moves_hash;
  std::string host;
  std::string start;
  std::string end;
};

// The winning seat, or -1 for a draw.
int winner_seat(int status);
// Seat 0's points: 1, 0.5 or 0.
double seat0_points(int status);
// Counts a game that ended with `status` as a win, draw or loss of `seat`.
void count_result(Wdl& wdl, int status, int seat);

}  // namespace slotarena
