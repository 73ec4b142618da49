// Which games of a run keep a replay (game_files.h says where they go).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/judging.h"

namespace slotarena {

enum class ReplayPolicy {
  none,
  failed,  // games lost by invalid output (which includes a timeout or a crash)
  all,
};

std::optional<ReplayPolicy> parse_replay_policy(std::string_view word);
std::string_view replay_policy_name(ReplayPolicy policy);

// Whether a game that ended this way keeps its replay.
bool keeps_replay(ReplayPolicy policy, slotduel::MatchEnd end);

}  // namespace slotarena
