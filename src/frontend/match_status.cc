#include "frontend/match_status.h"

namespace slotduel {
namespace {

constexpr int draw_status = 1;
// The ways to win, in the order of their statuses: 2, 3, 4 for player 0, then
// 5, 6, 7 for player 1.
constexpr MatchEnd win_ends[] = {MatchEnd::more_live_slots, MatchEnd::no_live_slot, MatchEnd::invalid_output};
constexpr int win_end_count = 3;

}  // namespace

int match_status(const MatchResult& result) {
  if (result.end == MatchEnd::draw) return draw_status;
  int way = 0;
  while (win_ends[way] != result.end) ++way;
  return draw_status + 1 + win_end_count * result.winner + way;
}

std::optional<StatusMeaning> status_meaning(int status) {
  if (status == draw_status) return StatusMeaning{};
  int index = status - draw_status - 1;
  if (index < 0 || index >= 2 * win_end_count) return std::nullopt;
  return StatusMeaning{win_ends[index % win_end_count], index / win_end_count};
}

}  // namespace slotduel
